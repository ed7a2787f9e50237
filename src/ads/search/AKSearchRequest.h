// Search ads: a host describes a search query and the look of the results in an
// AKSearchRequest, turns it into an ordinary ad request (`request`, the styling travelling as
// its additional parameters) and loads that into an AKSearchBannerView, whose slot runs the
// search script instead of the ad-URL builder. AKSearchRequest is the public face: its
// allocation (AKSearchRequest::alloc and the runtime's alloc) hands out an
// AKSearchRequestPrivate, which holds the values. Main thread.
#pragma once

#include "ads/banner/AKBannerView.h"
#include "ads/slot/AKObjectPrivate.h"
#include "platform/foundation/FoundationTypes.h"
#include "platform/runtime/Ref.h"

class AKRequest;
class NSString;
class UIColor;

class AKSearchRequest : public NSObject {
    TN_DECLARE_CLASS(AKSearchRequest, NSObject)
public:
    // Every search request is an AKSearchRequestPrivate.
    static rt::Ref<AKSearchRequest> alloc();

    // "#rrggbb" of an RGB or grey-scale colour (components × 255, truncated); nil otherwise.
    static rt::Ref<NSString> hexStringFromColor(const UIColor* color);
    // "none", "dashed", "dotted", "solid"; else empty.
    static rt::Ref<NSString> getBorderTypeString(int32_t type);
    // "light", "medium", "dark"; else empty.
    static rt::Ref<NSString> getCallButtonTypeString(int32_t type);

    // A new ad request whose additional parameters are the search dictionary.
    rt::Ref<AKRequest> request() const;

    // The values (nothing here; the private class holds them)
    virtual void setBackgroundSolid(UIColor*) {}
    virtual void setBackgroundGradientFromToColor(UIColor*, UIColor*) {}
    virtual NSString* query() const { return nullptr; }
    virtual void setQuery(const NSString*) {}
    virtual UIColor* backgroundColor() const { return nullptr; }
    virtual UIColor* gradientFrom() const { return nullptr; }
    virtual UIColor* gradientTo() const { return nullptr; }
    virtual UIColor* headerColor() const { return nullptr; }
    virtual void setHeaderColor(UIColor*) {}
    virtual UIColor* descriptionTextColor() const { return nullptr; }
    virtual void setDescriptionTextColor(UIColor*) {}
    virtual UIColor* anchorTextColor() const { return nullptr; }
    virtual void setAnchorTextColor(UIColor*) {}
    virtual NSString* fontFamily() const { return nullptr; }
    virtual void setFontFamily(const NSString*) {}
    virtual int32_t headerTextSize() const { return 0; }
    virtual void setHeaderTextSize(int32_t) {}
    virtual UIColor* borderColor() const { return nullptr; }
    virtual void setBorderColor(UIColor*) {}
    virtual int32_t borderType() const { return 0; }
    virtual void setBorderType(int32_t) {}
    virtual int32_t borderThickness() const { return 0; }
    virtual void setBorderThickness(int32_t) {}
    virtual NSString* customChannels() const { return nullptr; }
    virtual void setCustomChannels(const NSString*) {}
    virtual int32_t callButtonColor() const { return 0; }
    virtual void setCallButtonColor(int32_t) {}

    AKSearchRequest() noexcept = default;

    // The runtime's allocation of the class, which hands out the private class too.
    static NSObject* allocWithZone_r(rt::Class* cls, void* zone);
};

class AKSearchRequestPrivate : public AKSearchRequest {
    TN_DECLARE_CLASS(AKSearchRequestPrivate, AKSearchRequest)
public:
    // The solid background clears the gradient; a gradient needs both colours and clears the
    // solid background.
    void setBackgroundSolid(UIColor* color) override;
    void setBackgroundGradientFromToColor(UIColor* from, UIColor* to) override;
    NSString* query() const override { return query_.get(); }
    void setQuery(const NSString* query) override;
    UIColor* backgroundColor() const override { return backgroundColor_.get(); }
    UIColor* gradientFrom() const override { return gradientFrom_.get(); }
    UIColor* gradientTo() const override { return gradientTo_.get(); }
    UIColor* headerColor() const override { return headerColor_.get(); }
    void setHeaderColor(UIColor* color) override;
    UIColor* descriptionTextColor() const override { return descriptionTextColor_.get(); }
    void setDescriptionTextColor(UIColor* color) override;
    UIColor* anchorTextColor() const override { return anchorTextColor_.get(); }
    void setAnchorTextColor(UIColor* color) override;
    NSString* fontFamily() const override { return fontFamily_.get(); }
    void setFontFamily(const NSString* family) override;
    int32_t headerTextSize() const override { return headerTextSize_; }
    void setHeaderTextSize(int32_t size) override { headerTextSize_ = size; }
    UIColor* borderColor() const override { return borderColor_.get(); }
    void setBorderColor(UIColor* color) override;
    int32_t borderType() const override { return borderType_; }
    void setBorderType(int32_t type) override { borderType_ = type; }
    int32_t borderThickness() const override { return borderThickness_; }
    void setBorderThickness(int32_t thickness) override { borderThickness_ = thickness; }
    NSString* customChannels() const override { return channels_.get(); }
    void setCustomChannels(const NSString* channels) override;
    int32_t callButtonColor() const override { return callButtonColor_; }
    void setCallButtonColor(int32_t color) override { callButtonColor_ = color; }

    AKSearchRequestPrivate() noexcept;
    ~AKSearchRequestPrivate() override;

private:
    rt::Ref<NSString> query_;
    rt::Ref<UIColor> backgroundColor_;
    rt::Ref<UIColor> gradientFrom_;
    rt::Ref<UIColor> gradientTo_;
    rt::Ref<UIColor> headerColor_;
    rt::Ref<UIColor> descriptionTextColor_;
    rt::Ref<UIColor> anchorTextColor_;
    rt::Ref<NSString> fontFamily_;
    int32_t headerTextSize_{0};
    rt::Ref<UIColor> borderColor_;
    int32_t borderType_{0};
    int32_t borderThickness_{0};
    rt::Ref<NSString> channels_;
    int32_t callButtonColor_{0};
};

// The slot of a search banner: the search script builds its URL.
class AKSearchObjectPrivate : public AKObjectPrivate {
    TN_DECLARE_CLASS(AKSearchObjectPrivate, AKObjectPrivate)
public:
    rt::Ref<NSURL> jsBuildAdURL() override;
    AKSearchObjectPrivate() noexcept = default;
};

class AKSearchBannerView : public AKBannerView {
    TN_DECLARE_CLASS(AKSearchBannerView, AKBannerView)
public:
    void commonInitializer() override;
    AKSearchBannerView() noexcept = default;
};
