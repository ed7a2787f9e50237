/*
 * Checks media::findMpegSync, which scans a byte buffer for the first MPEG audio frame and answers
 * Found with an offset, NotMpeg, or NeedMore when the bytes so far cannot settle it. The bodies
 * come from the fixture's sine encoder: plain, carrying an ID3v2 tag whose size id3v2TagLength
 * reports, or with junk in front. One test checks that a search resumed through a probe position,
 * as the buffer grows, answers exactly as a fresh search does. Another checks that bytes
 * resembling a single header, with no second header after them, are not taken for a frame.
 */
#include "platform/media/MpegSync.h"

#include "MediaFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using media::MpegSyncResult;

// Copies the characters of s as raw bytes, so text such as an HTML page can be fed to the scanner.
std::vector<uint8_t> bytesOf(const std::string& s) { return {s.begin(), s.end()}; }

// Takes a by value so it can append b to it and return the joined buffer while the caller's vector
// stays unchanged.
std::vector<uint8_t> concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(MpegSyncTest, FindsTheFirstFrameOfSeveralBodies) {
    const auto plain = tn_test::encodeSineMp3({.seconds = 0.5});
    const auto tagged = tn_test::encodeSineMp3({.seconds = 0.5, .title = std::string("Song")});
    const size_t tagLength = media::id3v2TagLength(tagged.data(), tagged.size());
    // A tag longer than its own 10-byte header shows the title was really written, so the tagged
    // case has a real tag to skip.
    ASSERT_GT(tagLength, 10u);

    // The offset field is compared only when the expected kind is Found; complete says whether the
    // body is the whole stream.
    struct Case {
        const char* name;
        std::vector<uint8_t> body;
        bool complete;
        MpegSyncResult::Kind kind;
        size_t offset;
    };
    // Traced: "garbage!" is 8 bytes, so the frame sits at 8. The finished HTML page is NotMpeg,
    // but the six bytes "<html>" still arriving are NeedMore. Half a tag is NeedMore because the
    // tag's end has not come. kMpegSyncSearchLimit + 100 bytes of 'x' are NotMpeg even while
    // incomplete, because the bytes run past the search window.
    const std::vector<Case> cases = {
        {"plain stream", plain, false, MpegSyncResult::Found, 0},
        {"after an ID3v2 tag", tagged, false, MpegSyncResult::Found, tagLength},
        {"after a little junk", concat(bytesOf("garbage!"), plain), false, MpegSyncResult::Found, 8},
        {"an HTML page", bytesOf("<html><body>404 Not Found</body></html>"), true, MpegSyncResult::NotMpeg, 0},
        {"too short to tell", bytesOf("<html>"), false, MpegSyncResult::NeedMore, 0},
        {"a tag still arriving", std::vector<uint8_t>(tagged.begin(), tagged.begin() + long(tagLength / 2)), false,
         MpegSyncResult::NeedMore, 0},
        {"64 KiB of junk", std::vector<uint8_t>(media::kMpegSyncSearchLimit + 100, 'x'), false, MpegSyncResult::NotMpeg, 0},
    };
    for (const Case& c : cases) {
        // No probe pointer is passed, so each case is a fresh search.
        const MpegSyncResult r = media::findMpegSync(c.body.data(), c.body.size(), c.complete);
        EXPECT_EQ(r.kind, c.kind) << c.name;
        if (c.kind == MpegSyncResult::Found) {
            EXPECT_EQ(r.offset, c.offset) << c.name;
        }
    }
}

TEST(MpegSyncTest, ASearchResumedAsTheStreamGrowsAnswersAsAFreshOne) {
    const auto song = tn_test::encodeSineMp3({.seconds = 0.5, .title = std::string("Song")});
    // Four bytes that the test plants in the junk as lone headers.
    std::vector<uint8_t> sync = {0xff, 0xfb, 0x90, 0x00};
    // Junk with lone headers, a tag, then the song; and junk alone past the search window.
    std::vector<uint8_t> junk(3000, 'j');
    // Copies land at offsets 100, 800, 1500, 2200 and 2900. A copy at 3600 would not fit in 3000
    // bytes, so there are five.
    for (size_t at = 100; at + 4 < junk.size(); at += 700) std::copy(sync.begin(), sync.end(), junk.begin() + long(at));
    // Three streams: junk then the tagged song, the tagged song alone, and 'x' bytes running 5000
    // past the search window.
    const std::vector<std::vector<uint8_t>> streams = {
        concat(junk, song),
        song,
        std::vector<uint8_t>(media::kMpegSyncSearchLimit + 5000, 'x'),
    };
    for (size_t s = 0; s < streams.size(); ++s) {
        const std::vector<uint8_t>& stream = streams[s];
        size_t resume = 0;
        // Steps of 1 + size/64 give every prefix up to 64 bytes, then steps of 2, then 3 from 128,
        // and so on. Early bytes and partial tags are tried one at a time, while long streams
        // still take a bounded number of rounds.
        for (size_t size = 0; size <= stream.size(); size += 1 + size / 64) {
            for (bool complete : {false, true}) {
                // The probe starts from the position kept by earlier incomplete searches, and
                // findMpegSync may move it forward.
                size_t probe = resume;
                const MpegSyncResult resumed = media::findMpegSync(stream.data(), size, complete, &probe);
                const MpegSyncResult fresh = media::findMpegSync(stream.data(), size, complete);
                // A mismatch means the resumed search skipped or misjudged bytes it had already
                // passed.
                ASSERT_EQ(resumed.kind, fresh.kind) << s << " at " << size << (complete ? " complete" : "");
                ASSERT_EQ(resumed.offset, fresh.offset) << s << " at " << size;
                // Only an incomplete search carries its probe forward, as a growing download
                // would. A complete search works on a throwaway copy.
                if (!complete) resume = probe;
            }
        }
    }
}

TEST(MpegSyncTest, LoneSyncBytesInJunkAreNotAFrame) {
    // Bytes that look like a header once, but are not followed by a second frame header.
    std::vector<uint8_t> body(media::kMpegSyncSearchLimit + 10, 0);
    // A single planted header at 100, with only zeros after it, in a body longer than the search
    // window. The answer is therefore NotMpeg even though complete is false.
    body[100] = 0xff;
    body[101] = 0xfb;
    body[102] = 0x90;
    body[103] = 0x00;
    EXPECT_EQ(media::findMpegSync(body.data(), body.size(), false).kind, MpegSyncResult::NotMpeg);
}

}  // namespace
