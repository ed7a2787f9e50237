/*
 * Parses URL text into the five RFC 3986 components and answers questions about them. Every
 * constructor goes through make, which checks the characters, splits the text with parse and, for
 * text without a scheme given a base URL, keeps the base and the parts resolved against it; the
 * original text is kept in string_ in every case. The accessors read parts_, decoding percent
 * escapes in host, user, password and path but not in query or fragment. Methods that build a new
 * URL edit a copy of the parts, compose it back to text and pass it through make again. Equality
 * and hashing use the original text and the base, not the resolved parts.
 */
#include "platform/foundation/NSURL.h"

#include "platform/foundation/NSArray.h"
#include "platform/foundation/NSNumber.h"
#include "platform/foundation/Unicode.h"
#include "platform/runtime/Runtime.h"

#include <filesystem>

// The five components of RFC 3986, each with whether it is present.
struct NSURL::Parts {
    bool hasScheme = false, hasAuthority = false, hasQuery = false, hasFragment = false;
    std::u16string scheme, authority, path, query, fragment;

    std::u16string compose() const {
        std::u16string out;
        if (hasScheme) out += scheme + u":";
        if (hasAuthority) out += u"//" + authority;
        // Without an authority a path that begins with "//" would read back as one (another
        // host): "/." in front keeps it a path. Without a scheme either, a first segment that
        // holds ":" would read back as a scheme: "./" in front keeps it a segment.
        else if (path.starts_with(u"//")) out += u"/.";
        else if (!hasScheme && path.substr(0, path.find(u'/')).find(u':') != std::u16string::npos) out += u"./";
        out += path;
        if (hasQuery) out += u"?" + query;
        if (hasFragment) out += u"#" + fragment;
        return out;
    }
};

namespace {

using Parts = NSURL::Parts;
using View = std::u16string_view;

bool isAlpha(char16_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isHex(char16_t c) { return rt::isASCIIDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The whole text is rejected for a control character, space, DEL, anything outside ASCII or one of
// the listed delimiters, and for a "%" without two hex digits after it, so "a%2" and "a%zz" both
// fail.
bool allowedCharacters(View s) {
    for (size_t i = 0; i < s.size(); ++i) {
        char16_t c = s[i];
        if (c <= 0x20 || c >= 0x7F) return false;
        switch (c) {
        case '"': case '<': case '>': case '\\': case '^': case '`': case '{': case '|': case '}':
            return false;
        case '%':
            if (i + 2 >= s.size() || !isHex(s[i + 1]) || !isHex(s[i + 2])) return false;
            break;
        default:
            break;
        }
    }
    return true;
}

// The split of RFC 3986 appendix B, with the scheme checked.
bool parse(View s, Parts& out) {
    if (!allowedCharacters(s)) return false;
    size_t i = 0;
    size_t colon = s.find_first_of(u":/?#");
    if (colon != View::npos && s[colon] == ':' && colon > 0) {
        View scheme = s.substr(0, colon);
        // A candidate scheme that does not start with a letter, or that holds another character,
        // fails the whole parse instead of becoming path: "1a:x" is rejected.
        if (!isAlpha(scheme[0])) return false;
        for (char16_t c : scheme) {
            if (!isAlpha(c) && !rt::isASCIIDigit(c) && c != '+' && c != '-' && c != '.') return false;
        }
        out.hasScheme = true;
        out.scheme = scheme;
        i = colon + 1;
    } else if (colon == 0 && s[0] == ':') {
        return false;
    }
    if (s.substr(i).starts_with(u"//")) {
        // The authority runs from after "//" to the next "/", "?" or "#", or to the end.
        size_t end = s.find_first_of(u"/?#", i + 2);
        if (end == View::npos) end = s.size();
        out.hasAuthority = true;
        out.authority = s.substr(i + 2, end - i - 2);
        i = end;
    }
    size_t pathEnd = s.find_first_of(u"?#", i);
    if (pathEnd == View::npos) pathEnd = s.size();
    out.path = s.substr(i, pathEnd - i);
    i = pathEnd;
    if (i < s.size() && s[i] == '?') {
        size_t end = s.find('#', i);
        if (end == View::npos) end = s.size();
        out.hasQuery = true;
        out.query = s.substr(i + 1, end - i - 1);
        i = end;
    }
    if (i < s.size() && s[i] == '#') {
        out.hasFragment = true;
        out.fragment = s.substr(i + 1);
    }
    return true;
}

// RFC 3986 section 5.2.4.
std::u16string removeDotSegments(View in) {
    std::u16string input(in), output;
    while (!input.empty()) {
        if (input.starts_with(u"../")) input.erase(0, 3);
        else if (input.starts_with(u"./")) input.erase(0, 2);
        else if (input.starts_with(u"/./")) input.erase(0, 2);
        else if (input == u"/.") input = u"/";
        else if (input.starts_with(u"/../") || input == u"/..") {
            // "/.." alone becomes "/" and "/../x" keeps "/x"; either way the last segment written
            // is taken off the output with its leading slash (all of it when there is no slash),
            // so "/a/b/../c/./d" ends as "/a/c/d".
            input = input.size() == 3 ? u"/" : input.substr(3);
            size_t slash = output.rfind(u'/');
            output.erase(slash == std::u16string::npos ? 0 : slash);
        } else if (input == u"." || input == u"..") {
            input.clear();
        } else {
            // Otherwise the first segment moves to the output with its leading slash, if it has
            // one, up to but not including the next slash.
            size_t start = input[0] == '/' ? 1 : 0;
            size_t next = input.find(u'/', start);
            if (next == std::u16string::npos) next = input.size();
            output += input.substr(0, next);
            input.erase(0, next);
        }
    }
    return output;
}

// RFC 3986 section 5.2.2 (strict: a reference with a scheme is absolute).
Parts resolve(const Parts& base, const Parts& ref) {
    Parts t;
    // A reference with a scheme ignores the base entirely; only the dots in its path are removed.
    if (ref.hasScheme) {
        t = ref;
        t.path = removeDotSegments(ref.path);
        return t;
    }
    t.hasScheme = base.hasScheme;
    t.scheme = base.scheme;
    // The fragment always comes from the reference, never from the base.
    t.hasFragment = ref.hasFragment;
    t.fragment = ref.fragment;
    if (ref.hasAuthority) {
        t.hasAuthority = true;
        t.authority = ref.authority;
        t.path = removeDotSegments(ref.path);
        t.hasQuery = ref.hasQuery;
        t.query = ref.query;
        return t;
    }
    t.hasAuthority = base.hasAuthority;
    t.authority = base.authority;
    if (ref.path.empty()) {
        t.path = base.path;
        t.hasQuery = ref.hasQuery || base.hasQuery;
        t.query = ref.hasQuery ? ref.query : base.query;
        return t;
    }
    if (ref.path[0] == '/') {
        t.path = removeDotSegments(ref.path);
    } else {
        std::u16string merged;
        // A relative path replaces the base's last segment: base "/a/b/c" and "../d" merge to
        // "/a/b/../d" and reduce to "/a/d". A base with an authority and an empty path contributes
        // just "/", and a base path without a slash contributes nothing.
        if (base.hasAuthority && base.path.empty()) {
            merged = u"/" + ref.path;
        } else {
            size_t slash = base.path.rfind(u'/');
            merged = (slash == std::u16string::npos ? u"" : base.path.substr(0, slash + 1)) + ref.path;
        }
        t.path = removeDotSegments(merged);
    }
    t.hasQuery = ref.hasQuery;
    t.query = ref.query;
    return t;
}

rt::Ref<NSString> text(View v) { return NSString::withUTF16(std::u16string(v)); }

rt::Ref<NSString> unescaped(View v) {
    auto raw = text(v);
    auto decoded = raw->stringByReplacingPercentEscapesUsingEncoding(NSUTF8StringEncoding);
    // On malformed escapes or bytes that are not UTF-8 the raw text is returned, so the component
    // is left escaped rather than lost.
    return decoded ? decoded : raw;
}

// Only a URL with a scheme, no authority and a non-empty path not starting with "/" (such as
// "mailto:x@y") is opaque, and its path reads as nil.
bool isHierarchical(const Parts& p) { return p.hasAuthority || p.path.empty() || p.path[0] == '/' || !p.hasScheme; }

// The path without ";parameters" of its last segment.
View pathWithoutParameters(const Parts& p) {
    View path = p.path;
    size_t lastSlash = path.rfind(u'/');
    // The search for ";" starts at the last slash, so parameters in earlier segments stay:
    // "/a;x/b;y" gives "/a;x/b".
    size_t semi = path.find(u';', lastSlash == View::npos ? 0 : lastSlash);
    return semi == View::npos ? path : path.substr(0, semi);
}

rt::Ref<NSString> pathOfParts(const Parts& p) {
    if (!isHierarchical(p)) return nullptr;
    View path = pathWithoutParameters(p);
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    // Trailing slashes are trimmed, keeping a lone "/", before decoding, so "/a%20b/" reads as "/a
    // b".
    return unescaped(path);
}

// The authority split into user information, host and port.
struct Authority {
    bool hasUser = false, hasPassword = false, hasPort = false;
    View user, password, host, port;
};

Authority splitAuthority(View a) {
    Authority out;
    // The last "@" ends the user information, and the first ":" inside it starts the password, so
    // "u:p:q@h" has user "u" and password "p:q".
    size_t at = a.rfind(u'@');
    if (at != View::npos) {
        View info = a.substr(0, at);
        size_t colon = info.find(u':');
        out.hasUser = true;
        out.user = info.substr(0, colon);
        if (colon != View::npos) {
            out.hasPassword = true;
            out.password = info.substr(colon + 1);
        }
        a = a.substr(at + 1);
    }
    size_t portColon = View::npos;
    // A host in brackets is the text inside them, and there is a port only when ":" follows "]"
    // directly: "[::1]:8080" gives host "::1" and port "8080". Without a "]" the host is
    // everything after "[".
    if (!a.empty() && a[0] == '[') {
        size_t close = a.find(u']');
        if (close != View::npos && close + 1 < a.size() && a[close + 1] == ':') portColon = close + 1;
        out.host = a.substr(1, close == View::npos ? View::npos : close - 1);
    } else {
        // Otherwise the last ":" starts the port: "h:80" gives host "h" and port "80", and "h:"
        // gives an empty port.
        portColon = a.rfind(u':');
        out.host = a.substr(0, portColon);
    }
    if (portColon != View::npos) {
        out.hasPort = true;
        out.port = a.substr(portColon + 1);
    }
    return out;
}

// Escapes what may not stand in a path, keeping "/".
rt::Ref<NSString> escapePath(const NSString* path) {
    // ";", "?", "#", "[" and "]" pass isLegalURLCharacter, but inside a path they would start
    // parameters, a query, a fragment or an IP literal, so they are escaped too; "/" is left
    // alone.
    return path->stringByAddingPercentEscapes(nullptr, "%;?#[]"_ns, NSUTF8StringEncoding);
}

}  // namespace

TN_DEFINE_CLASS(NSURL) {
    b.method<&NSURL::absoluteString_r>(rt::Sel<NSString*()>("absoluteString"));
    b.method<&NSURL::host_r>(rt::Sel<NSString*()>("host"));
    b.method<&NSURL::path_r>(rt::Sel<NSString*()>("path"));
}

NSURL::NSURL() noexcept = default;
NSURL::~NSURL() = default;

rt::Ref<NSURL> NSURL::make(rt::Ref<NSString> string, const NSURL* base) {
    Parts ref;
    if (!parse(string->view(), ref)) return nullptr;
    // Empty text is nil without a base; with one it resolves to the base's scheme, authority, path
    // and query.
    if (!base && !ref.hasScheme && string->length() == 0) return nullptr;
    auto url = alloc();
    url->string_ = std::move(string);
    // The base is used only when the text has no scheme; otherwise base_ stays null and the text
    // stands alone.
    if (base && !ref.hasScheme) {
        url->base_ = rt::Ref<NSURL>(const_cast<NSURL*>(base));
        url->parts_ = std::make_unique<Parts>(resolve(*base->parts_, ref));
    } else {
        url->parts_ = std::make_unique<Parts>(std::move(ref));
    }
    return url;
}

rt::Ref<NSURL> NSURL::URLWithString(const NSString* string) {
    if (!string) return nullptr;
    return make(rt::static_ref_cast<NSString>(string->copy()), nullptr);
}

rt::Ref<NSURL> NSURL::URLWithString(std::string_view string) { return make(NSString::with(string), nullptr); }

rt::Ref<NSURL> NSURL::URLWithStringRelativeToURL(const NSString* string, const NSURL* base) {
    if (!string) return nullptr;
    return make(rt::static_ref_cast<NSString>(string->copy()), base);
}

rt::Ref<NSURL> NSURL::fileURLWithPath(const NSString* path) { return fileURLWithPathIsDirectory(path, false); }

rt::Ref<NSURL> NSURL::fileURLWithPathIsDirectory(const NSString* path, bool isDirectory) {
    if (!path) rt::raise(rt::NSInvalidArgumentException, "*** -[NSURL initFileURLWithPath:]: nil string parameter");
    rt::Ref<NSString> absolute(const_cast<NSString*>(path));
    if (!path->isAbsolutePath()) {
        std::error_code ec;
        auto cwd = std::filesystem::current_path(ec);
        // A relative path is joined to the current directory, or to "/" when the current directory
        // cannot be read.
        absolute = NSString::with(ec ? std::string("/") : cwd.string())->stringByAppendingPathComponent(path);
    }
    std::u16string p(escapePath(absolute.get())->view());
    if (isDirectory && (p.empty() || p.back() != '/')) p.push_back('/');
    return make(NSString::withUTF16(u"file://" + p), nullptr);
}

rt::Ref<NSString> NSURL::absoluteString() const {
    // Without a base the text is already absolute and is returned as given, not recomposed.
    if (!base_) return string_;
    return NSString::withUTF16(parts_->compose());
}

rt::Ref<NSURL> NSURL::absoluteURL() const {
    if (!base_) return rt::Ref<NSURL>(const_cast<NSURL*>(this));
    // The composed text is parsed again without a base, so the new URL stands alone.
    return make(absoluteString(), nullptr);
}

rt::Ref<NSString> NSURL::scheme() const { return parts_->hasScheme ? text(parts_->scheme) : nullptr; }

rt::Ref<NSString> NSURL::resourceSpecifier() const {
    if (!parts_->hasScheme) return string_;
    std::u16string all = parts_->compose();
    return text(View(all).substr(parts_->scheme.size() + 1));
}

rt::Ref<NSString> NSURL::host() const {
    if (!parts_->hasAuthority) return nullptr;
    return unescaped(splitAuthority(parts_->authority).host);
}

rt::Ref<NSNumber> NSURL::port() const {
    if (!parts_->hasAuthority) return nullptr;
    Authority a = splitAuthority(parts_->authority);
    if (!a.hasPort || a.port.empty()) return nullptr;
    long long v = 0;
    for (char16_t c : a.port) {
        // Only digits are accepted, and the check made before each digit keeps v near a billion at
        // most. So "80" gives 80, while "8a", an empty port or any port of eleven or more digits
        // gives nil.
        if (!rt::isASCIIDigit(c) || v > 100000000) return nullptr;
        v = v * 10 + (c - '0');
    }
    return NSNumber::numberWithLongLong(v);
}

rt::Ref<NSString> NSURL::user() const {
    if (!parts_->hasAuthority) return nullptr;
    Authority a = splitAuthority(parts_->authority);
    return a.hasUser ? unescaped(a.user) : nullptr;
}

rt::Ref<NSString> NSURL::password() const {
    if (!parts_->hasAuthority) return nullptr;
    Authority a = splitAuthority(parts_->authority);
    return a.hasPassword ? unescaped(a.password) : nullptr;
}

rt::Ref<NSString> NSURL::path() const { return pathOfParts(*parts_); }

rt::Ref<NSString> NSURL::relativePath() const {
    if (!base_) return path();
    Parts ref;
    // make has already parsed this text successfully, so the result is not checked; without the
    // base, the path is what the text alone gives.
    parse(string_->view(), ref);
    return pathOfParts(ref);
}

rt::Ref<NSString> NSURL::parameterString() const {
    View path = parts_->path;
    View without = pathWithoutParameters(*parts_);
    // The result is nil when the last segment has no ";". "/a/b;type=d" gives "type=d", left
    // undecoded, and a trailing ";" gives the empty string.
    if (without.size() == path.size()) return nullptr;
    return text(path.substr(without.size() + 1));
}

rt::Ref<NSString> NSURL::query() const { return parts_->hasQuery ? text(parts_->query) : nullptr; }

rt::Ref<NSString> NSURL::fragment() const { return parts_->hasFragment ? text(parts_->fragment) : nullptr; }

rt::Ref<NSString> NSURL::lastPathComponent() const {
    auto p = path();
    return p ? p->lastPathComponent() : nullptr;
}

rt::Ref<NSString> NSURL::pathExtension() const {
    auto p = path();
    return p ? p->pathExtension() : nullptr;
}

rt::Ref<NSArray> NSURL::pathComponents() const {
    auto p = path();
    return p ? p->pathComponents() : nullptr;
}

bool NSURL::isFileURL() const {
    // The scheme is compared without regard to case, so "FILE:" counts.
    return parts_->hasScheme && NSString::withUTF16(parts_->scheme)->caseInsensitiveCompare("file"_ns) == NSOrderedSame;
}

rt::Ref<NSURL> NSURL::URLByAppendingPathComponent(const NSString* component) const {
    if (!component) rt::raise(rt::NSInvalidArgumentException, "*** -[NSURL URLByAppendingPathComponent:]: component, components, or pathExtension cannot be nil.");
    Parts p = *parts_;
    if (p.path.empty() || p.path.back() != '/') p.path.push_back('/');
    p.path += escapePath(component)->view();
    return make(NSString::withUTF16(p.compose()), nullptr);
}

rt::Ref<NSURL> NSURL::URLByDeletingLastPathComponent() const {
    Parts p = *parts_;
    std::u16string path = p.path;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    size_t slash = path.rfind(u'/');
    // Trailing slashes go first, then the path is cut just after its last slash, keeping that
    // slash: "/a/b/" gives "/a/" and "/" stays "/". A path with no slash becomes "./".
    p.path = slash == std::u16string::npos ? u"./" : path.substr(0, slash + 1);
    return make(NSString::withUTF16(p.compose()), nullptr);
}

std::string NSURL::description() const {
    if (!base_) return string_->utf8();
    // A relative URL shows its own text, " -- ", and then the base's description, which nests when
    // bases are chained.
    return string_->utf8() + " -- " + base_->description();
}

bool NSURL::isEqual(const NSObject* other) const {
    const NSURL* u = rt::as<NSURL>(other);
    if (!u) return false;
    if (u == this) return true;
    if (!u->string_->isEqualToString(string_.get())) return false;
    if (!base_ || !u->base_) return !base_ && !u->base_;
    return base_->isEqual(u->base_.get());
}

// Equal URLs always have equal texts, so hashing the text alone agrees with isEqual.
NSUInteger NSURL::hash() const { return string_->hash(); }
