/*
 * Tests the shared AVSystemController's volume. Each real change, whether from setVolume or
 * raiseVolumeChange, posts one notification carrying the level, and setVolume clamps the level to
 * the range 0 to 1. VolumeLog records the levels it hears from construction until its destructor
 * removes the observer.
 */
#include "platform/foundation/NSDictionary.h"
#include "platform/foundation/NSNotification.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSNumber.h"
#include "platform/media/AVSystemController.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The levels posted while the object lives.
class VolumeLog {
public:
    VolumeLog() {
        observer_ = NSNotificationCenter::defaultCenter()->addObserverForNameObjectQueueUsingBlock(
            AVSystemController_SystemVolumeDidChangeNotification, nullptr, nullptr, [this](NSNotification* n) {
                auto* level = static_cast<NSNumber*>(
                    n->userInfo()->objectForKey(AVSystemController_AudioVolumeNotificationParameter));
                // -1 marks a notification that carried no level.
                levels.push_back(level ? level->floatValue() : -1);
            });
    }
    ~VolumeLog() { NSNotificationCenter::defaultCenter()->removeObserver(observer_.get()); }
    std::vector<float> levels;

private:
    rt::Ref<NSObject> observer_;
};

TEST(AVSystemControllerTest, EachChangeFromEitherSideIsPostedOnceWithItsLevel) {
    // No sound server runs here: whether one is followed (TN_AUDIO_SINK=pulse) or not, the level
    // lives in the program.
    AVSystemController* system = AVSystemController::sharedAVSystemController();
    // The shared level is saved so it can be restored at the end.
    float before = system->volume();
    VolumeLog log;
    system->setVolume(0.8f);
    // Setting the same level again posts nothing.
    system->setVolume(0.8f);
    system->raiseVolumeChange(0.25f);
    // Worked: 1.5 clamps to 1.0, and -1 below clamps to 0.0.
    system->setVolume(1.5f);
    system->setVolume(-1);
    EXPECT_EQ(log.levels, (std::vector<float>{0.8f, 0.25f, 1.0f, 0.0f})) << "the same level twice is one change";
    EXPECT_EQ(system->volume(), 0.0f);
    // Restoring the level posts one more change, after the check.
    system->setVolume(before);
}

}  // namespace
