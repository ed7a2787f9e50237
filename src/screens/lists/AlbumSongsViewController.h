// The songs of one VK audio album, of the user or of a friend, under a two-button switch between
// all songs and only the downloaded ones. It plays, downloads (download-all included: the chain
// covers the whole list, as on the songs screen), searches and refreshes like the user's list.
// Pushed by the songs screen or a friend's songs screen; main thread.
#pragma once

#include "core/model/Album.h"
#include "platform/uikit/UIButton.h"
#include "screens/lists/SongsViewController.h"

class AlbumSongsViewController : public SongsViewController {
    TN_DECLARE_CLASS(AlbumSongsViewController, SongsViewController)
public:
    // The user's own album / a friend's album.
    AlbumSongsViewController* initWithAlbum(Album* album);
    AlbumSongsViewController* initWithAlbumUserId(Album* album, const std::string& userId);

    void viewDidLoad() override;
    void refresh() override;
    void backButtonTouched();
    void segmentTapped(NSObject* button);
    void allSongsRefreshed() override;
    // No album rows here.
    NSInteger numberOfAlbums() override { return 0; }

    bool playOnlyDownloaded() const noexcept { return playOnlyDownloaded_; }
    bool isOwner() const noexcept { return isOwner_; }
    Album* album() const noexcept { return album_.get(); }
    const std::string& userID() const noexcept { return userID_; }
    UIButton* allButton() const noexcept { return allButton_.get(); }
    UIButton* downloadedButton() const noexcept { return downloadedButton_.get(); }
    UILabel* allButtonTitle() const noexcept { return allButtonTitle_.get(); }
    UILabel* downloadedButtonTitle() const noexcept { return downloadedButtonTitle_.get(); }

private:
    bool playOnlyDownloaded_ = false;
    bool isOwner_ = true;
    rt::Ref<UILabel> downloadedButtonTitle_, allButtonTitle_;
    rt::Ref<Album> album_;
    std::string userID_;
    rt::Ref<UIButton> downloadedButton_, allButton_;
};
