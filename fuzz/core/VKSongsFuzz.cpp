// Feeds arbitrary bytes as VK's reply to audio.get through the song synchronisation's own merge,
// into a store (a temporary SQLite file) that holds a known set of songs before every input: the
// user's songs (one with a stored file, one being downloaded, one favourites-only, two with the
// same identifier) and another user's songs with the same identifiers.
//
// Either the merge refuses the reply and the store is exactly as it was, or the store is exactly
// what the reply says read independently of the merge: a song per "audio" item with an "aid"
// whose fields are the item's children (titles with entities decoded), at the item's position;
// the user's songs the reply leaves out kept as favourites-only when their file is stored, kept
// unchanged while being downloaded, gone otherwise; everyone else's songs untouched.
#include "FuzzTarget.h"

#include "core/model/Song.h"
#include "core/model/SongModelServices.h"
#include "core/net/NSStringHTML.h"
#include "core/storage/LocalStorage.h"
#include "core/store/CoreDataStack.h"
#include "core/vk/VKServices.h"
#include "core/vk/VKSongsSyncTask.h"
#include "platform/foundation/Configuration.h"
#include "platform/foundation/NSArray.h"
#include "platform/runtime/Runtime.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace {

constexpr const char* kUser = "100";
constexpr const char* kOtherUser = "200";
constexpr const char* kDownloading = "3";

// What one song row holds, as plain values.
struct SongRow {
    std::optional<std::string> uid, ownerID, artist, title, url, lyricsID, albumID;
    int32_t duration = 0;
    bool isCached = false, isTemp = false, favOnly = false;
    int32_t order = 0;
    int32_t favOrder = 0;

    auto key() const {
        return std::tie(uid, ownerID, artist, title, url, lyricsID, albumID, duration, isCached, isTemp, favOnly, order,
                        favOrder);
    }
    bool operator<(const SongRow& other) const { return key() < other.key(); }
    bool operator==(const SongRow& other) const { return key() == other.key(); }
};

std::optional<std::string> textOf(const rt::Ref<NSString>& s) {
    return s ? std::optional<std::string>(s->utf8()) : std::nullopt;
}

SongRow rowOf(Song* song) {
    SongRow row;
    row.uid = textOf(song->uid());
    row.ownerID = textOf(song->ownerID());
    row.artist = textOf(song->artist());
    row.title = textOf(song->title());
    row.url = textOf(song->url());
    row.lyricsID = textOf(song->lyrics_id());
    row.albumID = textOf(song->albumID());
    row.duration = song->durationValue();
    row.isCached = song->isCachedValue();
    row.isTemp = song->isTempValue();
    row.favOnly = song->favOnlyValue();
    row.order = song->orderValue();
    row.favOrder = song->favOrderValue();
    return row;
}

// The stored songs as a fresh context reads them from the file.
std::vector<SongRow> storedRows() {
    CoreDataStack::sharedInstance()->releaseContextForCurrentThread();
    std::vector<SongRow> rows;
    rt::Ref<NSArray> all = Song::findAll();
    TN_FUZZ_CHECK(all);
    for (const rt::Ref<NSObject>& o : all->objects()) rows.push_back(rowOf(static_cast<Song*>(o.get())));
    std::sort(rows.begin(), rows.end());
    return rows;
}

SongRow seed(const char* uid, const char* owner, int32_t order, bool favOnly = false, bool cached = false,
             int32_t favOrder = 0) {
    SongRow row;
    row.uid = uid;
    row.ownerID = owner;
    row.title = std::string("stored ") + uid;
    row.artist = "artist";
    row.url = "http://127.0.0.1/" + std::string(uid) + ".mp3";
    row.duration = 200;
    row.order = order;
    row.favOnly = favOnly;
    row.isCached = cached;
    row.favOrder = favOrder;
    return row;
}

// Orders far above any reply position, so that a seeded row is never mistaken for a merged one.
const std::vector<SongRow>& seeds() {
    static const std::vector<SongRow> rows = {
        seed("1", kUser, 1000000),
        seed("1", kUser, 1000001),
        seed("2", kUser, 1000002, false, true, 4),
        seed(kDownloading, kUser, 1000003),
        seed("4", kUser, 1000004, true, false),
        seed("5", kUser, 1000005, false, true),
        seed("1", kOtherUser, 1000006),
        seed("2", kOtherUser, 1000007),
        seed("6", kOtherUser, 1000008),
    };
    return rows;
}

// The files stored in Songs: one of a song of the user, one of no song at all.
const std::vector<std::string>& storedFiles() {
    static const std::vector<std::string> files = {"2", "7"};
    return files;
}

rt::Ref<NSString> str(const std::optional<std::string>& s) { return s ? NSString::with(*s) : nullptr; }

void storeSeeds() {
    Song::deleteAll();
    for (const SongRow& row : seeds()) {
        rt::Ref<Song> song = Song::createOne();
        TN_FUZZ_CHECK(song);
        song->setUid(str(row.uid).get());
        song->setOwnerID(str(row.ownerID).get());
        song->setTitle(str(row.title).get());
        song->setArtist(str(row.artist).get());
        song->setUrl(str(row.url).get());
        song->setDurationValue(row.duration);
        song->setOrderValue(row.order);
        song->setFavOnlyValue(row.favOnly);
        song->setIsCachedValue(row.isCached);
        song->setIsTempValue(false);
        song->setFavOrderValue(row.favOrder);
    }
    CoreDataStack::sharedInstance()->saveContextForCurrentThread();
}

struct Transfers : model::SongTransferState {
    Transfer unfinishedTransferForSongWithUID(const NSString* uid) override {
        return uid && uid->utf8() == kDownloading ? Transfer::Running : Transfer::None;
    }
};

struct Importer : vk::LeftoverSongFilesImporter {
    std::vector<std::vector<std::string>> calls;
    void createFavOnlySongsWithArray(const std::vector<std::string>& uids) override { calls.push_back(uids); }
};

struct VKSongsEnvironment {
    tn::ScopedConfiguration sandbox;
    std::shared_ptr<Transfers> transfers = std::make_shared<Transfers>();
    std::shared_ptr<Importer> importer = std::make_shared<Importer>();

    VKSongsEnvironment() {
        CoreDataStack::setSharedInstance(CoreDataStack::alloc()->init().get());
        // The process's storage: the merge lists the stored files through it.
        LocalStorage* storage = LocalStorage::sharedInstance();
        for (const std::string& file : storedFiles()) storage->saveSongWithPathData(file + ".mp3", NSData::dataWithBytes("ID3").get());
        model::SongModelServices::setTransferState(transfers);
        vk::VKServices::setLeftoverSongFilesImporter(importer);
    }
    ~VKSongsEnvironment() {
        model::SongModelServices::setTransferState(nullptr);
        vk::VKServices::setLeftoverSongFilesImporter(nullptr);
        CoreDataStack::setSharedInstance(nullptr);
    }
};

// ---- The reply read on its own -----------------------------------------------------------------

// The text beneath a node: text and CDATA, in document order; entity references and DTDs hold
// declarations, not content.
void collectText(const xmlNode* node, std::string& out) {
    for (const xmlNode* c = node->children; c; c = c->next) {
        if ((c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) && c->content) {
            out += reinterpret_cast<const char*>(c->content);
        } else if (c->type != XML_ENTITY_REF_NODE && c->type != XML_DTD_NODE) {
            collectText(c, out);
        }
    }
}

// The text of the first child element of that bare name (any prefix), nil when none.
std::optional<std::string> childText(const xmlNode* element, const char* name) {
    for (const xmlNode* c = element->children; c; c = c->next) {
        if (c->type == XML_ELEMENT_NODE && xmlStrcmp(c->name, BAD_CAST name) == 0) {
            std::string text;
            collectText(c, text);
            return text;
        }
    }
    return std::nullopt;
}

// "//audio": every element named audio in no namespace, in document order.
void collectAudio(const xmlNode* node, std::vector<const xmlNode*>& out) {
    for (const xmlNode* c = node->children; c; c = c->next) {
        if (c->type != XML_ELEMENT_NODE) continue;
        if (!c->ns && xmlStrcmp(c->name, BAD_CAST "audio") == 0) out.push_back(c);
        collectAudio(c, out);
    }
}

std::optional<std::string> decoded(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return HTML::stringByDecodingHTMLEntities(NSString::with(*text).get())->utf8();
}

// A decimal number at the start, after white space; clamped to the 32-bit range.
int32_t leadingNumber(const std::optional<std::string>& text) {
    if (!text) return 0;
    const std::string& s = *text;
    size_t i = s.find_first_not_of(" \t\r\n");
    if (i == std::string::npos) return 0;
    bool negative = s[i] == '-';
    if (s[i] == '-' || s[i] == '+') ++i;
    long long value = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) value = std::min<long long>(value * 10 + (s[i] - '0'), 1LL << 32);
    if (negative) return value > -(long long)INT32_MIN ? INT32_MIN : int32_t(-value);
    return value > INT32_MAX ? INT32_MAX : int32_t(value);
}

// The store as the reply says it must be after the merge; nothing when the reply is no list.
std::optional<std::vector<SongRow>> expectedRows(const uint8_t* data, size_t size,
                                                 std::vector<std::string>* leftoverFiles) {
    if (size == 0 || size > INT_MAX) return std::nullopt;
    xmlDoc* doc = xmlReadMemory(reinterpret_cast<const char*>(data), int(size), "", nullptr,
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!doc) return std::nullopt;
    std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> owner(doc, &xmlFreeDoc);
    const xmlNode* root = xmlDocGetRootElement(doc);
    // The root must be "response" without a prefix (a default namespace is no prefix).
    if (!root || xmlStrcmp(root->name, BAD_CAST "response") != 0 || (root->ns && root->ns->prefix)) return std::nullopt;

    std::vector<const xmlNode*> items;
    collectAudio(reinterpret_cast<const xmlNode*>(doc), items);

    std::vector<SongRow> mine, rows;
    for (const SongRow& row : seeds()) (row.ownerID == std::string(kUser) ? mine : rows).push_back(row);
    std::vector<bool> claimed(mine.size(), false);
    std::vector<std::string> files = storedFiles();
    auto claimFile = [&files](const std::string& uid) {
        auto it = std::find(files.begin(), files.end(), uid);
        if (it == files.end()) return false;
        files.erase(it);
        return true;
    };

    for (size_t i = 0; i < items.size(); ++i) {
        std::optional<std::string> aid = childText(items[i], "aid");
        if (!aid) continue;
        SongRow row;
        for (size_t k = 0; k < mine.size(); ++k) {
            if (!claimed[k] && mine[k].uid == aid) {
                claimed[k] = true;
                row = mine[k];
                break;
            }
        }
        row.isCached = claimFile(*aid);
        row.uid = aid;
        row.ownerID = childText(items[i], "owner_id");
        row.artist = decoded(childText(items[i], "artist"));
        row.title = decoded(childText(items[i], "title"));
        row.url = childText(items[i], "url");
        row.duration = leadingNumber(childText(items[i], "duration"));
        row.lyricsID = childText(items[i], "lyrics_id");
        row.albumID = childText(items[i], "album");
        row.isTemp = false;
        row.order = int32_t(i);
        row.favOnly = false;
        rows.push_back(row);
    }
    for (size_t k = 0; k < mine.size(); ++k) {
        if (claimed[k]) continue;
        SongRow row = mine[k];
        if (claimFile(*row.uid)) {
            row.isCached = true;
            row.favOnly = true;
            rows.push_back(row);
        } else if (row.uid == std::string(kDownloading) && !row.isCached) {
            rows.push_back(row);
        }
    }
    *leftoverFiles = files;
    // What the store gives back is UTF-8; so is what is compared.
    for (SongRow& row : rows) {
        for (std::optional<std::string>* field : {&row.uid, &row.ownerID, &row.artist, &row.title, &row.url,
                                                  &row.lyricsID, &row.albumID}) {
            if (*field) *field = NSString::with(**field)->utf8();
        }
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

}  // namespace

TN_FUZZ_TARGET_IN(vk_songs, VKSongsEnvironment) {
    rt::AutoreleasePool pool;
    storeSeeds();
    const std::vector<SongRow> before = storedRows();
    environment.importer->calls.clear();

    rt::Ref<VKSongsSyncTask> task = VKSongsSyncTask::alloc()->init();
    rt::Ref<NSData> body = NSData::dataWithBytesNoCopy(const_cast<uint8_t*>(data), size, false);
    rt::Ref<NSError> refused = task->mergeReply(body.get(), kUser);
    const std::vector<SongRow> after = storedRows();

    std::vector<std::string> leftover;
    std::optional<std::vector<SongRow>> expected = expectedRows(data, size, &leftover);
    if (refused) {
        TN_FUZZ_CHECK(!expected);
        TN_FUZZ_CHECK(after == before);
        TN_FUZZ_CHECK(environment.importer->calls.empty());
        return 0;
    }
    TN_FUZZ_CHECK(expected);
    TN_FUZZ_CHECK(after == *expected);
    if (leftover.empty()) {
        TN_FUZZ_CHECK(environment.importer->calls.empty());
    } else {
        TN_FUZZ_CHECK(environment.importer->calls.size() == 1);
        std::vector<std::string> handed = environment.importer->calls[0];
        std::sort(handed.begin(), handed.end());
        std::sort(leftover.begin(), leftover.end());
        TN_FUZZ_CHECK(handed == leftover);
    }
    return 0;
}
