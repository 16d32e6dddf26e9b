// Picks the fastest kernel set once; tests may switch to another to compare results.
#include "graphics/PixelKernels.h"

#include <atomic>

namespace suzuri {
namespace {

const KernelSet* Fastest() {
    const KernelSet* avx2 = Avx2Kernels();
    return avx2 ? avx2 : &Sse2Kernels();
}

std::atomic<const KernelSet*>& Active() {
    static std::atomic<const KernelSet*> active{Fastest()};
    return active;
}

}  // namespace

const KernelSet& ActiveKernels() {
    return *Active().load(std::memory_order_relaxed);
}
void SelectKernels(const KernelSet& set) {
    Active().store(&set, std::memory_order_relaxed);
}

}  // namespace suzuri
