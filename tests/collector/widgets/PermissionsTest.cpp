// The camera permission helper: the desktop's answers and a stand-in platform's.
#include "collector/widgets/TPermissions.h"

#include <gtest/gtest.h>

#include <functional>

using tallyra::collector::TPermissions;

// The first half runs with the default platform, the second with one that refuses. Counting the
// calls shows that exactly one of the two callbacks runs for each request.
TEST(Permissions, DesktopGrantsTheCameraAndAStandInDecides) {
    TPermissions permissao;
    EXPECT_TRUE(permissao.VerifyCameraAccess());
    int accepted = 0;
    int rejected = 0;
    permissao.Camera([&] { ++accepted; }, [&] { ++rejected; });
    EXPECT_EQ(accepted, 1);
    EXPECT_EQ(rejected, 0);
    permissao.Camera(); // no follow-up at all

    class Refusing final : public TPermissions::Platform {
    public:
        bool cameraGranted() override { return false; }
        void requestCamera(std::function<void(bool)> done) override { done(false); }
    } refusing;
    // The platform is shared through a static setter and points to a local object, so it is set
    // back to null before that object leaves scope.
    TPermissions::setPlatform(&refusing);
    EXPECT_FALSE(permissao.VerifyCameraAccess());
    permissao.Camera([&] { ++accepted; }, [&] { ++rejected; });
    TPermissions::setPlatform(nullptr);
    // Still 1 from the first request: the refusal ran only the other callback.
    EXPECT_EQ(accepted, 1);
    EXPECT_EQ(rejected, 1);
}
