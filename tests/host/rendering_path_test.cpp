/*
 * Checks which drawing path is chosen from the strings a GL driver reports. Each row of the table
 * becomes one parameterised test, which puts the row's renderer and vendor into a GlReport, passes
 * it to choose_rendering_path and compares the answer with the row's expected path. A plain test
 * beside the table covers the two inputs that name no renderer. The tests share no state, so they
 * can run in any order.
 */
#include "shell/gtk/rendering_path.h"

#include <gtest/gtest.h>

#include <ostream>

namespace kelvara::shell::gtk {
namespace {

struct Case {
    const char* renderer;
    const char* vendor;
    RenderingPath expected;
    const char* where;  // where such a string comes from
};

// GoogleTest finds this operator by argument-dependent lookup, so it has to stay in the namespace
// of Case. Without it a failing row would be printed as the raw bytes of the struct.
std::ostream& operator<<(std::ostream& out, const Case& c) {
    return out << '"' << c.renderer << "\" / \"" << c.vendor << "\" (" << c.where << ")";
}

class RenderingPathTest : public testing::TestWithParam<Case> {};

TEST_P(RenderingPathTest, FollowsWhereTheDisplaysGlRuns) {
    const Case& c = GetParam();
    // The strings go in exactly as listed, so covering one more driver takes a new row and no new
    // code.
    EXPECT_EQ(choose_rendering_path(GlReport{c.renderer, c.vendor}), c.expected);
}

constexpr auto cpu = RenderingPath::cpu;
constexpr auto gpu = RenderingPath::accelerated;

// Renderer and vendor strings as drivers report them through GL_RENDERER and GL_VENDOR.
INSTANTIATE_TEST_SUITE_P(
    RealRenderers, RenderingPathTest,
    testing::Values(
        // GL emulated on the CPU.
        Case{"llvmpipe (LLVM 15.0.6, 256 bits)", "Mesa/X.org", cpu, "Mesa 22 under Xvfb, this project's machines"},
        Case{"llvmpipe (LLVM 12.0.0, 128 bits)", "Mesa/X.org", cpu, "Mesa 21 in a virtual machine"},
        Case{"Gallium 0.4 on llvmpipe (LLVM 3.4, 128 bits)", "VMware, Inc.", cpu, "older Mesa"},
        Case{"softpipe", "Mesa/X.org", cpu, "Mesa's reference driver"},
        Case{"Gallium 0.4 on softpipe", "VMware, Inc.", cpu, "older Mesa's reference driver"},
        Case{"Software Rasterizer", "Mesa Project", cpu, "Mesa's classic swrast"},
        Case{"zink Vulkan 1.3(llvmpipe (LLVM 15.0.7, 256 bits) (MESA_LLVMPIPE))", "Mesa", cpu, "zink over lavapipe"},
        Case{"D3D12 (Microsoft Basic Render Driver)", "Microsoft Corporation", cpu, "WSL without a GPU"},
        Case{"Google SwiftShader", "Google Inc.", cpu, "SwiftShader"},
        // A GPU, directly or through a virtual machine's host.
        Case{"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", "Intel", gpu, "Intel laptop, Mesa iris"},
        Case{"Mesa DRI Intel(R) HD Graphics 4000 (IVB GT2)", "Intel Open Source Technology Center", gpu,
             "older Intel, Mesa i965"},
        Case{"AMD Radeon RX 6800 XT (navi21, LLVM 15.0.7, DRM 3.49, 6.1.0-13-amd64)", "AMD", gpu,
             "AMD radeonsi, names the LLVM it compiles shaders with"},
        Case{"AMD Radeon Graphics (renoir, LLVM 15.0.6, DRM 3.49, 6.1.0-18-amd64)", "AMD", gpu,
             "AMD integrated graphics"},
        Case{"NVIDIA GeForce RTX 3060/PCIe/SSE2", "NVIDIA Corporation", gpu, "NVIDIA's own driver"},
        Case{"NV134", "nouveau", gpu, "NVIDIA through nouveau"},
        Case{"Mali-G52 (Panfrost)", "Panfrost", gpu, "Arm board"}, Case{"V3D 4.2", "Broadcom", gpu, "Raspberry Pi 4"},
        Case{"D3D12 (NVIDIA GeForce RTX 3080)", "Microsoft Corporation", gpu, "WSL with a GPU"},
        Case{"SVGA3D; build: RELEASE;  LLVM;", "VMware, Inc.", gpu, "VMware guest with 3D on the host's GPU"},
        Case{"virgl", "Red Hat", gpu, "QEMU guest drawing on the host's GL"}));

// The rows above are registered under the prefix RealRenderers/, which is why a plain test can use
// the same suite name.
TEST(RenderingPathTest, WithoutGlDrawsOnTheCpu) {
    EXPECT_EQ(choose_rendering_path(std::nullopt), RenderingPath::cpu);
    // A vendor alone decides nothing: with an empty renderer the answer is the same as with no
    // report at all.
    EXPECT_EQ(choose_rendering_path(GlReport{"", "Mesa/X.org"}), RenderingPath::cpu);
}

}  // namespace
}  // namespace kelvara::shell::gtk
