#include "objects/MathObject.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>

#include "base/Error.h"
#include "script/KelScript.h"
#include "script/ObjectArgs.h"

namespace suzuri {

namespace {

constexpr size_t kSineSize = 1024;
constexpr size_t kAtanSteps = 1024;
constexpr double kPi = std::numbers::pi;

const std::array<double, kSineSize>& SineTable() {
    static const auto table = [] {
        std::array<double, kSineSize> t{};
        for (size_t i = 0; i < kSineSize; ++i) t[i] = std::sin(static_cast<double>(i) * kPi / 512);
        return t;
    }();
    return table;
}

// atan(i / 1024) for the ratio of the smaller to the larger coordinate: one eighth of a turn.
const std::array<double, kAtanSteps + 1>& AtanTable() {
    static const auto table = [] {
        std::array<double, kAtanSteps + 1> t{};
        for (size_t i = 0; i <= kAtanSteps; ++i) {
            t[i] = std::atan(static_cast<double>(i) / kAtanSteps);
        }
        return t;
    }();
    return table;
}

// A double rounded into 32 bits; values beyond the range saturate and NaN gives 0, so that a
// wild argument never reaches an undefined conversion.
int32_t RoundToInt(double v) {
    if (std::isnan(v)) return 0;
    if (v >= static_cast<double>(std::numeric_limits<int32_t>::max())) {
        return std::numeric_limits<int32_t>::max();
    }
    if (v <= static_cast<double>(std::numeric_limits<int32_t>::min())) {
        return std::numeric_limits<int32_t>::min();
    }
    return static_cast<int32_t>(std::lround(v));
}

size_t SineIndex(int32_t angle) {
    // The integer part of 512 * a / pi for a = angle / 1000 radians, wrapped into the table.
    double steps = std::trunc(512.0 * static_cast<double>(angle) / (1000.0 * kPi));
    int64_t i = static_cast<int64_t>(steps) % static_cast<int64_t>(kSineSize);
    if (i < 0) i += kSineSize;
    return static_cast<size_t>(i);
}

}  // namespace

TRandomTable::TRandomTable() {
    std::random_device device;
    std::mt19937 engine(device());
    std::uniform_int_distribution<uint32_t> draw(0, 0x7FFFFFFE);
    for (uint32_t& e : table_) e = draw(engine);
}

void TRandomTable::Load(std::span<const uint8_t> bytes) {
    if (bytes.size() < kFileSize) {
        throw EError("RandomTable.dat: " + std::to_string(bytes.size()) + " bytes, " +
                     std::to_string(kFileSize) + " needed");
    }
    for (size_t i = 0; i < kSize; ++i) {
        const uint8_t* p = bytes.data() + i * 4;
        table_[i] = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                    static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
    }
    index_ = 0;
}

int32_t TRandomTable::Next(int32_t limit) {
    index_ = (index_ + 1) % kSize;
    const int64_t e = table_[index_];
    if (limit == 0) return 0;
    if (limit > 0) return static_cast<int32_t>(e % limit);
    const int64_t n = -static_cast<int64_t>(limit);  // INT32_MIN negates safely in 64 bits
    return static_cast<int32_t>(e % n - n / 2);
}

TRandomTable& RandomTable() {
    static TRandomTable table;
    return table;
}

int32_t MathSin(int32_t angle) {
    return RoundToInt(SineTable()[SineIndex(angle)] * 1000.0);
}

int32_t MathCos(int32_t angle) {
    // The table entry three quarters of a turn further on: sin(x + 3 pi / 2), which is -cos(x).
    // Game scripts are written against this table, so it stays; sin(x + 1571) gives cos(x).
    return RoundToInt(SineTable()[(SineIndex(angle) + kSineSize * 3 / 4) % kSineSize] * 1000.0);
}

int32_t MathTan(int32_t angle) {
    return RoundToInt(std::tan(static_cast<double>(angle) / 1000.0) * 1000.0);
}

int32_t MathAtan(int32_t y, int32_t x) {
    if (x == 0 && y == 0) return 0;
    const double ax = std::fabs(static_cast<double>(x));
    const double ay = std::fabs(static_cast<double>(y));
    const double small = std::min(ax, ay);
    const double large = std::max(ax, ay);
    double angle = AtanTable()[static_cast<size_t>(std::lround(small * kAtanSteps / large))];
    // Place the first-octant angle in its octant.
    if (ay > ax) angle = kPi / 2 - angle;
    if (x < 0) angle = kPi - angle;
    if (y < 0) angle = -angle;
    return RoundToInt(angle * 1000.0);
}

namespace {

// Every command answers in ResultInt(0).
TObjectCommandResult MathCommand(const TObjectCall& call) {
    const TObjectArgs args(call);
    int32_t result = 0;
    switch (call.code) {
        case CommandCodeOf("rnd\0"):
            result = RandomTable().Next(args.IntOr(1, 0xFFFFFF));
            break;
        case CommandCodeOf("abs\0"): {
            // In 32-bit two's complement, like every script integer: abs of the lowest wraps.
            const uint32_t u = static_cast<uint32_t>(args.Int(1));
            result = static_cast<int32_t>(static_cast<int32_t>(u) < 0 ? 0u - u : u);
            break;
        }
        case CommandCodeOf("sqr\0"): {
            const uint32_t u = static_cast<uint32_t>(args.Int(1));
            result = static_cast<int32_t>(u * u);
            break;
        }
        case CommandCodeOf("sqrt"): {
            // There is no real root of a negative number; it gives 0 rather than garbage.
            const int32_t x = args.Int(1);
            result = x <= 0 ? 0 : RoundToInt(std::sqrt(static_cast<double>(x)));
            break;
        }
        case CommandCodeOf("pow\0"): {
            const int32_t base = args.Int(1);
            const int32_t exponent = args.Int(2);
            result = RoundToInt(std::pow(static_cast<double>(base), static_cast<double>(exponent)));
            break;
        }
        case CommandCodeOf("min\0"):
        case CommandCodeOf("max\0"): {
            // Every non-empty argument takes part; empty positions are left out.
            const bool min = call.code == CommandCodeOf("min\0");
            bool any = false;
            for (size_t i = 1; i < call.items.size(); ++i) {
                if (!args.Has(i)) continue;
                const int32_t v = args.Int(i);
                if (!any || (min ? v < result : v > result)) result = v;
                any = true;
            }
            break;
        }
        case CommandCodeOf("sin\0"):
            result = MathSin(args.Int(1));
            break;
        case CommandCodeOf("cos\0"):
            result = MathCos(args.Int(1));
            break;
        case CommandCodeOf("tan\0"):
            result = MathTan(args.Int(1));
            break;
        case CommandCodeOf("atan"): {
            const int32_t y = args.Int(1);
            const int32_t x = args.Int(2);
            result = MathAtan(y, x);
            break;
        }
        default:
            return TObjectCommandResult::UnknownCommand;
    }
    args.Answer(result);
    return TObjectCommandResult::Handled;
}

constexpr TObjectCommandInfo kWords[] = {{"rnd"}, {"abs"}, {"sqr"}, {"sqrt"}, {"pow"}, {"min"},
                                         {"max"}, {"sin"}, {"cos"}, {"tan"},  {"atan"}};
const TObjectCommandSet kMathWords{kWords};

const TObjectKindRegistration kMath{
    {.name = "math", .code = 26, .command = &MathCommand, .commandWords = &kMathWords}};

}  // namespace

}  // namespace suzuri
