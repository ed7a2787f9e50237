#include "core/store/CoreDataStack.h"

#include "platform/runtime/Class.h"

namespace {

// The class of an entity's objects, looked up by name as the compiled model names them.
rt::Class* objectClass(const char* name) { return rt::Class::named(name); }

}  // namespace

rt::Ref<NSManagedObjectModel> makeMasterModel() {
    // Version 1. Raise it with every change of the entities; older stores gain the new tables
    // and columns when opened.
    auto model = NSManagedObjectModel::alloc()->initWithNameVersion("Master", 1);

    NSEntityDescription* entity = model->addEntity("EntityWithUID", objectClass("EntityWithUID"), nullptr, true);
    entity->addAttribute("uid", NSStringAttributeType, true);

    NSEntityDescription* song = model->addEntity("Song", objectClass("Song"), entity);
    song->addAttribute("albumID", NSStringAttributeType);
    song->addAttribute("artist", NSStringAttributeType);
    song->addAttribute("duration", NSInteger32AttributeType);
    song->addAttribute("favOnly", NSBooleanAttributeType);
    song->addAttribute("favOrder", NSInteger32AttributeType);
    song->addAttribute("isCached", NSBooleanAttributeType);
    song->addAttribute("isTemp", NSBooleanAttributeType);
    song->addAttribute("lyrics_id", NSStringAttributeType);
    song->addAttribute("order", NSInteger32AttributeType);
    song->addAttribute("ownerID", NSStringAttributeType, true);
    song->addAttribute("title", NSStringAttributeType);
    song->addAttribute("url", NSStringAttributeType);
    song->addRelationship("lyrics", "Lyrics", "songs", false, NSNullifyDeleteRule);

    NSEntityDescription* lyrics = model->addEntity("Lyrics", objectClass("Lyrics"), entity);
    lyrics->addAttribute("text", NSStringAttributeType);
    lyrics->addRelationship("songs", "Song", "lyrics", true, NSNullifyDeleteRule);

    // The account's password is not part of the store: secrets live only in the keychain.
    NSEntityDescription* account = model->addEntity("Account", objectClass("SocialAccount"), entity);
    account->addAttribute("age", NSInteger16AttributeType);
    account->addAttribute("email", NSStringAttributeType);
    account->addAttribute("firstName", NSStringAttributeType);
    account->addAttribute("gender", NSStringAttributeType);
    account->addAttribute("lastName", NSStringAttributeType);
    account->addAttribute("photo", NSStringAttributeType);

    NSEntityDescription* album = model->addEntity("Album", objectClass("Album"), entity);
    album->addAttribute("ownerID", NSStringAttributeType, true);
    album->addAttribute("title", NSStringAttributeType);

    model->finish();
    return model;
}
