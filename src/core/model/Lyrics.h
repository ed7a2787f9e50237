// The stored lyrics of songs ("Lyrics"): the text, and the songs that point at it (the inverse
// of Song.lyrics; deleting the lyrics clears the songs' link). Lives in the calling thread's
// context like every entity.
#pragma once

#include "core/model/EntityWithUID.h"

class EntityDAO;
class NSManagedObjectMutableSet;
class NSSet;

class Lyrics : public EntityWithUID {
    TN_DECLARE_CLASS(Lyrics, EntityWithUID)
public:
    // The entity
    static const char* entityName() { return "Lyrics"; }
    static NSEntityDescription* entityInManagedObjectContext(NSManagedObjectContext* context);
    static rt::Ref<Lyrics> insertInManagedObjectContext(NSManagedObjectContext* context);

    // Attributes
    rt::Ref<NSString> text() const { return textValue("text"); }
    void setText(const NSString* v) { setTextValue("text", v); }
    // The songs with these lyrics (a set of Song), and setting that set (the songs' link changes).
    rt::Ref<NSSet> songs() const;
    void setSongs(NSSet* songs);
    // The songs as a set to edit: adding a song gives it these lyrics, removing one takes them away.
    rt::Ref<NSManagedObjectMutableSet> songsSet();

    // Making
    static rt::Ref<EntityDAO> dao();
    static rt::Ref<Lyrics> createOne();

    Lyrics() noexcept = default;
};
