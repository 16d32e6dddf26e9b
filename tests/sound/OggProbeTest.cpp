#include <gtest/gtest.h>

#include "sound/OggProbe.h"

namespace suzuri {
namespace {

// The start-up refuses to run when this is false, so it must hold on every supported machine.
TEST(OggProbe, TheLinkedDecoderStartsAndRejectsNonOggData) {
    EXPECT_TRUE(OggDecoderWorks());
}

}  // namespace
}  // namespace suzuri
