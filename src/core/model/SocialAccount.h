// The signed-in user's account (entity "Account"): the profile read from a VK `user` element.
// A row exists from the end of the first load after sign-in until sign-out. The account's
// password is not kept here: secrets live only in the keychain (settings). Lives in the calling
// thread's context.
#pragma once

#include "core/model/EntityWithUID.h"

#include <cstdint>
#include <optional>

class EntityDAO;
class NSArray;

class SocialAccount : public EntityWithUID {
    TN_DECLARE_CLASS(SocialAccount, EntityWithUID)
public:
    // The entity
    static const char* entityName() { return "Account"; }
    static NSEntityDescription* entityInManagedObjectContext(NSManagedObjectContext* context);
    static rt::Ref<SocialAccount> insertInManagedObjectContext(NSManagedObjectContext* context);
    // "keyPathsForValuesAffectingValueForKey:": "ageValue" depends on "age".
    static rt::Ref<NSSet> keyPathsForValuesAffectingValueForKey(rt::Class* cls, NSString* key);

    // Attributes
    rt::Ref<NSNumber> age() const { return numberValue("age"); }
    void setAge(const NSNumber* v) { setNumberValue("age", v); }
    int16_t ageValue() const { return static_cast<int16_t>(scalarValue("age")); }
    void setAgeValue(int16_t v) { setNumberValue("age", NSNumber::numberWithShort(v).get()); }
    int16_t primitiveAgeValue() const { return static_cast<int16_t>(primitiveScalarValue("age")); }
    void setPrimitiveAgeValue(int16_t v) { setPrimitiveNumberValue("age", NSNumber::numberWithShort(v).get()); }
    rt::Ref<NSString> email() const { return textValue("email"); }
    void setEmail(const NSString* v) { setTextValue("email", v); }
    rt::Ref<NSString> firstName() const { return textValue("firstName"); }
    void setFirstName(const NSString* v) { setTextValue("firstName", v); }
    // "m" or "f".
    rt::Ref<NSString> gender() const { return textValue("gender"); }
    void setGender(const NSString* v) { setTextValue("gender", v); }
    rt::Ref<NSString> lastName() const { return textValue("lastName"); }
    void setLastName(const NSString* v) { setTextValue("lastName", v); }
    // The address of the user's picture.
    rt::Ref<NSString> photo() const { return textValue("photo"); }
    void setPhoto(const NSString* v) { setTextValue("photo", v); }

    // Finding and deleting
    static rt::Ref<EntityDAO> dao();
    static rt::Ref<SocialAccount> createOne();
    // The stored accounts (nil for none).
    static rt::Ref<NSArray> findAll();
    // Deletes every account; does not save.
    static void deleteAll();

    // Reading a VK `user` element: uid, first_name, last_name, photo_medium, sex ("1" is "f",
    // anything else "m") and bdate (the age, when the date reads as day.month.year).
    void setupWithXMLElement(XMLElement* element);
    // Whole years from a birth date "dd.MM.yyyy" to today in the local calendar; none for a text
    // that is not such a date (VK leaves the year out when the user hides it).
    static std::optional<int16_t> age(const NSString* birthDate);

    SocialAccount() noexcept = default;
};
