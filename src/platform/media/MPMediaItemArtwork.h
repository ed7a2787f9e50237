// A track's artwork in the now-playing information (under MPMediaItemPropertyArtwork): one
// image, which the desktop's media controls show. Immutable once made; any thread.
#pragma once

#include "platform/graphics/CGGeometry.h"
#include "platform/runtime/NSObject.h"

class UIImage;

class MPMediaItemArtwork : public NSObject {
    TN_DECLARE_CLASS(MPMediaItemArtwork, NSObject)
public:
    // Answers the receiver (borrowed; the caller keeps alloc()'s reference).
    MPMediaItemArtwork* initWithImage(UIImage* image);

    // The image for a place of `size` points: the one image held, whatever the size, as the
    // platform allows an artwork to answer an image of another size than asked.
    rt::Ref<UIImage> imageWithSize(CGSize size) const;
    // The image's rectangle in points.
    CGRect bounds() const;

    MPMediaItemArtwork() = default;
    ~MPMediaItemArtwork() override;

private:
    rt::Ref<UIImage> image_;
};
