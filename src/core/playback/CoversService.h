// Finds a cover image for a song. A cover stored earlier is answered at once; otherwise the
// music-metadata service is searched for the song's track by title and artist, the largest image
// of its answer is downloaded on a serial queue made for the request, stored as the song's
// artwork and answered with the stored file's address. The closure is called exactly once: on
// the calling thread for a stored cover, on the main queue otherwise (nil when nothing was
// found). Started on the main thread, whose run loop carries the search.
//
// The service's address and key come from the configuration (metadataBase, metadataApiKey); only
// http and https image addresses are fetched. One service for the process (`sharedInstance`,
// never released); tests make their own on a storage of their choosing.
#pragma once

#include "platform/foundation/NSMutableDictionary.h"
#include "platform/runtime/Runtime.h"

#include <cstdint>
#include <functional>

class LocalStorage;
class NSData;
class NSString;
class NSURL;
class Song;
class XMLElement;

class CoversService : public NSObject {
    TN_DECLARE_CLASS(CoversService, NSObject)
public:
    // The song's identifier and the stored cover's file address, or nil.
    using FindBlock = std::function<void(NSString* uid, NSURL* fileURL)>;

    static CoversService* sharedInstance();
    // On LocalStorage::sharedInstance(), or on a storage of one's own.
    rt::Ref<CoversService> init();
    rt::Ref<CoversService> initWithLocalStorage(LocalStorage* storage);

    // Looks the song's cover up; the closure is called once.
    void findImageForAudioFindBlock(Song* song, FindBlock findBlock);
    // The rank of an image element's "size": small 0, medium 1, large 2, extralarge 3; a missing
    // or unknown size ranks like small.
    int32_t imageSizeFromXMLElement(XMLElement* element) const;

    // Nothing in the program reads or fills it.
    NSMutableDictionary* delegates() const noexcept { return delegates_.get(); }
    void setDelegates(NSMutableDictionary* delegates) { delegates_ = delegates; }

    CoversService() = default;

private:
    // On the main thread: the search's answer gives the best image's address, if any.
    std::string bestImageAddress(const NSData* body) const;
    // On the request's queue: downloads, stores and answers.
    void downloadImage(rt::Ref<NSString> uid, std::string address, FindBlock findBlock);

    rt::Ref<LocalStorage> storage_;
    rt::Ref<NSMutableDictionary> delegates_;
};
