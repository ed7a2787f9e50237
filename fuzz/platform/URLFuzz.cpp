// Feeds arbitrary text to the URL parser: as an address, as a reference resolved against it, as a
// file path and as a path component to append. An address keeps its text; a resolved reference
// has an absolute form that parses to the same components; a clean absolute file path comes back
// from its file URL; percent escaping then unescaping gives the text back.
#include "FuzzTarget.h"

#include "platform/foundation/NSArray.h"
#include "platform/foundation/NSNumber.h"
#include "platform/foundation/NSString.h"
#include "platform/foundation/NSURL.h"
#include "platform/runtime/Runtime.h"

#include <string>

namespace {

bool sameText(const rt::Ref<NSString>& a, const rt::Ref<NSString>& b) {
    if (!a || !b) return !a && !b;
    return a->view() == b->view();
}

bool samePort(const rt::Ref<NSNumber>& a, const rt::Ref<NSNumber>& b) {
    if (!a || !b) return !a && !b;
    return a->longLongValue() == b->longLongValue();
}

// Every component read, and the two made from it.
void readAll(const NSURL* url, const NSString* component) {
    url->absoluteString();
    url->resourceSpecifier();
    url->user();
    url->password();
    url->relativePath();
    url->parameterString();
    url->lastPathComponent();
    url->pathExtension();
    url->pathComponents();
    url->isFileURL();
    url->hash();
    url->description();
    url->URLByDeletingLastPathComponent();
    url->URLByAppendingPathComponent(component);
}

// The path as it reads: without an authority a path that begins with "//" is written after
// "/.", and without a scheme either a first segment holding ":" after "./", so that neither
// reads back as something else.
rt::Ref<NSString> pathRead(const NSURL* url) {
    rt::Ref<NSString> path = url->path();
    if (!path || url->host()) return path;
    std::u16string_view p = path->view();
    if (p.starts_with(u"/.//")) return NSString::withUTF16(std::u16string(p.substr(2)));
    // A path of slashes only is written "/.//..." and reads back as "/." once its trailing
    // slashes go; it stood for "/".
    if (p == u"/.") {
        rt::Ref<NSString> whole = url->absoluteString();
        std::u16string_view written = whole->view();
        if (rt::Ref<NSString> scheme = url->scheme()) written.remove_prefix(scheme->view().size() + 1);
        if (written.starts_with(u"/.//")) return NSString::with("/");
    }
    if (!url->scheme() && (p.starts_with(u"./") || p == u".")) {
        // The first segment as written, its parameters included: a ":" there is what the "./"
        // guards against. An empty path with such parameters is written "./;..." and reads
        // back as "." once the parameters go; it stood for "".
        rt::Ref<NSString> whole = url->absoluteString();
        std::u16string_view written = whole->view();
        if (written.starts_with(u"./")) {
            std::u16string_view first = written.substr(2);
            if (first.substr(0, first.find_first_of(u"/?#")).find(u':') != std::u16string_view::npos)
                return NSString::withUTF16(std::u16string(p.size() > 2 ? p.substr(2) : std::u16string_view()));
        }
    }
    return path;
}

bool sameComponents(const NSURL* a, const NSURL* b) {
    return sameText(a->scheme(), b->scheme()) && sameText(a->host(), b->host()) && samePort(a->port(), b->port()) &&
           sameText(pathRead(a), pathRead(b)) && sameText(a->query(), b->query()) &&
           sameText(a->fragment(), b->fragment());
}

// Absolute, without empty segments or a trailing "/", and of whole characters.
bool isCleanAbsolutePath(const std::string& path) {
    if (path.size() < 2 || path[0] != '/' || path.back() == '/' || path.find("//") != std::string::npos) return false;
    return NSString::with(path)->utf8() == path;
}

}  // namespace

TN_FUZZ_TARGET(url) {
    rt::AutoreleasePool pool;
    tn_fuzz::InputReader input(data, size);
    rt::Ref<NSString> address = NSString::with(input.piece());
    rt::Ref<NSString> reference = NSString::with(input.piece());
    std::string pathText(input.piece());
    rt::Ref<NSString> component = NSString::with(input.remaining());

    for (const NSString* text : {address.get(), reference.get(), component.get()}) {
        rt::Ref<NSString> escaped = text->stringByAddingPercentEscapesUsingEncoding(NSUTF8StringEncoding);
        TN_FUZZ_CHECK(escaped);
        rt::Ref<NSString> back = escaped->stringByReplacingPercentEscapesUsingEncoding(NSUTF8StringEncoding);
        TN_FUZZ_CHECK(back && back->view() == text->view());
        text->stringByReplacingPercentEscapesUsingEncoding(NSUTF8StringEncoding);
    }

    rt::Ref<NSURL> url = NSURL::URLWithString(address.get());
    if (url) {
        TN_FUZZ_CHECK(url->absoluteString()->view() == address->view());
        rt::Ref<NSURL> again = NSURL::URLWithString(url->absoluteString().get());
        TN_FUZZ_CHECK(again && again->isEqual(url.get()) && sameComponents(again.get(), url.get()));
        readAll(url.get(), component.get());

        if (rt::Ref<NSURL> resolved = NSURL::URLWithStringRelativeToURL(reference.get(), url.get())) {
            // Against a base with a scheme the result is absolute; a relative base gives a
            // relative result, which may be empty and then has no URL of its own.
            rt::Ref<NSURL> absolute = resolved->absoluteURL();
            if (url->scheme()) TN_FUZZ_CHECK(absolute);
            if (absolute) TN_FUZZ_CHECK(sameComponents(absolute.get(), resolved.get()));
            readAll(resolved.get(), component.get());
        }
    }

    if (!pathText.empty() && pathText.find('\0') == std::string::npos) {
        rt::Ref<NSString> path = NSString::with(pathText);
        rt::Ref<NSURL> file = NSURL::fileURLWithPath(path.get());
        TN_FUZZ_CHECK(file && file->isFileURL());
        if (isCleanAbsolutePath(pathText)) TN_FUZZ_CHECK(sameText(file->path(), path));
        readAll(file.get(), component.get());
    }
    return 0;
}
