// Files and folders as the platform's file manager offers them, on POSIX calls: existence,
// folders made and listed, items removed, moved and copied, their attributes (size, modification
// date, type) read and the modification date set; and the places of the application's sandbox
// (the configuration's root stands for the home folder: Documents, Library, Library/Caches, tmp).
// Failures are reported (NO, nil, an NSError of NSCocoaErrorDomain with the POSIX error beneath
// it), never thrown. Stateless: any thread; `defaultManager` is one object for the process.
#pragma once

#include "platform/foundation/FoundationTypes.h"
#include "platform/foundation/NSString.h"

class NSArray;
class NSData;
class NSDictionary;
class NSError;

// Attribute keys and file types
inline constinit rt::StringConstant NSFileSize{"NSFileSize"};
inline constinit rt::StringConstant NSFileModificationDate{"NSFileModificationDate"};
inline constinit rt::StringConstant NSFileCreationDate{"NSFileCreationDate"};
inline constinit rt::StringConstant NSFileType{"NSFileType"};
inline constinit rt::StringConstant NSFilePosixPermissions{"NSFilePosixPermissions"};
inline constinit rt::StringConstant NSFileTypeRegular{"NSFileTypeRegular"};
inline constinit rt::StringConstant NSFileTypeDirectory{"NSFileTypeDirectory"};
inline constinit rt::StringConstant NSFileTypeSymbolicLink{"NSFileTypeSymbolicLink"};
inline constinit rt::StringConstant NSFileTypeUnknown{"NSFileTypeUnknown"};
// File-system attribute keys
inline constinit rt::StringConstant NSFileSystemSize{"NSFileSystemSize"};
inline constinit rt::StringConstant NSFileSystemFreeSize{"NSFileSystemFreeSize"};
inline constinit rt::StringConstant NSFileSystemNumber{"NSFileSystemNumber"};

class NSFileManager : public NSObject {
    TN_DECLARE_CLASS(NSFileManager, NSObject)
public:
    static NSFileManager* defaultManager();
    rt::Ref<NSFileManager> init() { return this; }

    // Existence (a symbolic link counts by what it points to)
    bool fileExistsAtPath(const NSString* path) const;
    bool fileExistsAtPathIsDirectory(const NSString* path, bool* isDirectory) const;

    // Making. A folder that exists already is success only with intermediate directories. A
    // file is written atomically, replacing one of the same name.
    bool createDirectoryAtPathWithIntermediateDirectoriesAttributesError(const NSString* path, bool intermediateDirectories,
                                                                        const NSDictionary* attributes, rt::Ref<NSError>* error);
    bool createFileAtPathContentsAttributes(const NSString* path, const NSData* contents, const NSDictionary* attributes);

    // Removing (a folder with everything in it), moving and copying (folders with everything in
    // them). Moving or copying onto an existing item fails (NSFileWriteFileExistsError, 516);
    // so does removing what is not there (NSFileNoSuchFileError, 4).
    bool removeItemAtPathError(const NSString* path, rt::Ref<NSError>* error);
    bool moveItemAtPathToPathError(const NSString* source, const NSString* destination, rt::Ref<NSError>* error);
    bool copyItemAtPathToPathError(const NSString* source, const NSString* destination, rt::Ref<NSError>* error);

    // Reading. The names in a folder (without "." and ".."), sorted.
    rt::Ref<NSArray> contentsOfDirectoryAtPathError(const NSString* path, rt::Ref<NSError>* error) const;
    rt::Ref<NSData> contentsAtPath(const NSString* path) const;

    // Attributes of the item itself (a link is not followed): NSFileSize (unsigned 64-bit),
    // NSFileModificationDate, NSFileCreationDate (the birth time where the file system keeps
    // one, else the modification date), NSFileType and NSFilePosixPermissions. Setting takes
    // NSFileModificationDate (access time too) and NSFilePosixPermissions; other keys are
    // ignored.
    rt::Ref<NSDictionary> attributesOfItemAtPathError(const NSString* path, rt::Ref<NSError>* error) const;
    bool setAttributesOfItemAtPathError(const NSDictionary* attributes, const NSString* path, rt::Ref<NSError>* error);
    // Attributes of the volume that holds the item (a link is followed): NSFileSystemSize and
    // NSFileSystemFreeSize in bytes (unsigned 64-bit; free is what an ordinary user may still
    // write) and NSFileSystemNumber (the volume's device number, the same for every item on it).
    rt::Ref<NSDictionary> attributesOfFileSystemForPathError(const NSString* path, rt::Ref<NSError>* error) const;

    NSFileManager() = default;
};

// The sandbox's places
using NSSearchPathDirectory = NSUInteger;
inline constexpr NSSearchPathDirectory NSApplicationDirectory = 1;
inline constexpr NSSearchPathDirectory NSLibraryDirectory = 5;
inline constexpr NSSearchPathDirectory NSDocumentDirectory = 9;
inline constexpr NSSearchPathDirectory NSCachesDirectory = 13;
inline constexpr NSSearchPathDirectory NSApplicationSupportDirectory = 14;

using NSSearchPathDomainMask = NSUInteger;
inline constexpr NSSearchPathDomainMask NSUserDomainMask = 1;
inline constexpr NSSearchPathDomainMask NSLocalDomainMask = 2;
inline constexpr NSSearchPathDomainMask NSNetworkDomainMask = 4;
inline constexpr NSSearchPathDomainMask NSSystemDomainMask = 8;
inline constexpr NSSearchPathDomainMask NSAllDomainsMask = 0x0ffff;

// The user domain's folder of the kind inside the sandbox (Documents, Library, Library/Caches,
// Library/Application Support): an array of one path ("~/Documents" without expanding the
// tilde). The system domain's applications folder is the desktop's: "/usr/share/applications",
// where the system's installed programs are listed. Empty for other domains and kinds. The
// sandbox's folders are made when missing.
rt::Ref<NSArray> NSSearchPathForDirectoriesInDomains(NSSearchPathDirectory directory, NSSearchPathDomainMask domains,
                                                     bool expandTilde);
// The sandbox root.
rt::Ref<NSString> NSHomeDirectory();
// The sandbox's tmp folder, ending in "/".
rt::Ref<NSString> NSTemporaryDirectory();
