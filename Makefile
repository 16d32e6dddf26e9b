# The two commands of the README: `make run` and `make test`. Both install what is missing first.
BUILD      ?= build
TEST_BUILD ?= build-test
BENCH_BUILD ?= build-bench
FUZZ_BUILD ?= build-fuzz
TSAN_BUILD ?= build-tsan
FUZZ_SECONDS ?= 60
GAME       ?= $(BUILD)/demo

.PHONY: all deps build run test tsan bench soak fuzz clean format check

all: build

deps:
	@scripts/install-deps.sh

build: deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSUZURI_TESTS=OFF >/dev/null
	@cmake --build $(BUILD)

# Runs the demo game; headless when there is no display.
run: build
	@if [ -n "$$DISPLAY$$WAYLAND_DISPLAY" ]; then \
		$(BUILD)/bin/suzuri $(GAME); \
	else \
		$(BUILD)/bin/suzuri --headless $(GAME) --answers demo/answers.txt; \
	fi

# Tests run on a build with AddressSanitizer and UndefinedBehaviorSanitizer.
test: deps
	@cmake -S . -B $(TEST_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSUZURI_SANITIZE=ON -DSUZURI_WERROR=ON >/dev/null
	@cmake --build $(TEST_BUILD)
	@cd $(TEST_BUILD) && ctest --output-on-failure -j2

# The tests of everything that runs beside the audio thread, under ThreadSanitizer.
tsan: deps
	@cmake -S . -B $(TSAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSUZURI_TSAN=ON >/dev/null
	@cmake --build $(TSAN_BUILD) --target suzuri_tests
	@TSAN_OPTIONS=halt_on_error=1 $(TSAN_BUILD)/bin/suzuri_tests \
		--gtest_filter='Sound*:*SoundObject*:HeadlessAudio*:SdlAudio*:OggData*:Fft*:Equaliser*:AutoGain*:LoopComments*:WaveCache*:AudioCapture*'

bench: deps
	@cmake -S . -B $(BENCH_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DSUZURI_TESTS=OFF -DSUZURI_BENCH=ON \
		>/dev/null
	@cmake --build $(BENCH_BUILD) --target suzuri_bench suzuri_still_window suzuri demo
	@$(BENCH_BUILD)/bin/suzuri_bench
	@bench/window/run.sh $(BENCH_BUILD)

# 100 000 frames of the demo with quick saves and loads, on the sanitizer build (minutes).
soak: deps
	@cmake -S . -B $(TEST_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSUZURI_SANITIZE=ON -DSUZURI_WERROR=ON >/dev/null
	@cmake --build $(TEST_BUILD) --target suzuri_soak
	@$(TEST_BUILD)/bin/suzuri_soak $(TEST_BUILD)/demo

# Every fuzz target runs for FUZZ_SECONDS, seeded from the test fixtures.
fuzz: deps
	@CC=clang-14 CXX=clang++-14 cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DSUZURI_TESTS=OFF -DSUZURI_FUZZ=ON -DSUZURI_WERROR=ON >/dev/null
	@cmake --build $(FUZZ_BUILD)
	@scripts/run-fuzz.sh $(FUZZ_BUILD)/bin $(FUZZ_SECONDS)

format:
	@$$(command -v clang-format-14 || command -v clang-format) -i $$(git ls-files '*.cpp' '*.h')

# The checks CI runs before the tests: includes follow the folder graph, sources are formatted.
check: deps
	@scripts/check-layers.sh
	@scripts/check-format.sh

clean:
	rm -rf $(BUILD) $(TEST_BUILD) $(BENCH_BUILD) $(FUZZ_BUILD) $(TSAN_BUILD)
