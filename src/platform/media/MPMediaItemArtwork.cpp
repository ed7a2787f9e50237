/*
 * Holds one image and answers it for any size asked, with bounds taken from the image's own size.
 */
#include "platform/media/MPMediaItemArtwork.h"

#include "platform/graphics/UIImage.h"
#include "platform/runtime/ClassBuilder.h"

TN_DEFINE_CLASS(MPMediaItemArtwork) {}

MPMediaItemArtwork::~MPMediaItemArtwork() = default;

MPMediaItemArtwork* MPMediaItemArtwork::initWithImage(UIImage* image) {
    image_ = image;
    return this;
}

rt::Ref<UIImage> MPMediaItemArtwork::imageWithSize(CGSize) const { return image_; }

CGRect MPMediaItemArtwork::bounds() const {
    // With no image the bounds are an empty rectangle.
    if (!image_) return CGRectZero;
    CGSize size = image_->size();
    return CGRectMake(0, 0, size.width, size.height);
}
