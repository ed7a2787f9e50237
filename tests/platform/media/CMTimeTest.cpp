/*
 * Checks CMTime values: seconds as value over timescale, the invalid, indefinite and infinite
 * kinds, the validity and numeric tests, the rounded flag when seconds don't fit a timescale, and
 * ordering across different timescales.
 */
#include "platform/media/CMTime.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(CMTimeTest, SecondsOfEachKindOfTime) {
    EXPECT_DOUBLE_EQ(CMTimeGetSeconds(CMTimeMake(1856, 10)), 185.6);
    // 44100 × 185.6 = 8184960, so a count at 44.1 kHz gives the same seconds as one in tenths.
    EXPECT_DOUBLE_EQ(CMTimeGetSeconds(CMTimeMake(8184960, 44100)), 185.6);
    EXPECT_TRUE(std::isnan(CMTimeGetSeconds(kCMTimeInvalid)));
    EXPECT_TRUE(std::isnan(CMTimeGetSeconds(kCMTimeIndefinite)));
    EXPECT_TRUE(std::isinf(CMTimeGetSeconds(kCMTimePositiveInfinity)));
    EXPECT_FALSE(CMTIME_IS_VALID(CMTimeMake(5, 0)));
    EXPECT_TRUE(CMTIME_IS_INDEFINITE(kCMTimeIndefinite));
    EXPECT_FALSE(CMTIME_IS_NUMERIC(kCMTimeIndefinite));
    EXPECT_TRUE(CMTIME_IS_NUMERIC(kCMTimeZero));
    // Whole seconds of a 185.6 s stream, as the song player computes them.
    const CMTime d = CMTimeMake(8184960, 44100);
    // Integer division truncates: 8184960 / 44100 is 185, with the .6 dropped.
    EXPECT_EQ(d.value / d.timescale, 185);
}

TEST(CMTimeTest, MakeWithSecondsAndCompare) {
    const CMTime t = CMTimeMakeWithSeconds(2.5, 1);
    EXPECT_EQ(t.timescale, 1);
    // At timescale 1 only whole units can be held, so 2.5 seconds cannot be stored exactly and the
    // result carries the rounded flag.
    EXPECT_TRUE(t.flags & kCMTimeFlags_HasBeenRounded);
    EXPECT_EQ(CMTimeCompare(CMTimeMake(1, 3), CMTimeMake(2, 6)), 0);
    EXPECT_EQ(CMTimeCompare(CMTimeMake(1, 3), CMTimeMake(1, 2)), -1);
    EXPECT_EQ(CMTimeCompare(kCMTimePositiveInfinity, CMTimeMake(1000000, 1)), 1);
    // An invalid time orders below every valid one, even zero.
    EXPECT_EQ(CMTimeCompare(kCMTimeInvalid, kCMTimeZero), -1);
    EXPECT_FALSE(CMTIME_IS_VALID(CMTimeMakeWithSeconds(NAN, 600)));
}

}  // namespace
