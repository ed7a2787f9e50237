/*
 * Wraps a libxml2 document parsed from a string, bytes or a local file, and exposes its root, its
 * live node wrappers, child insertion and serialization. Each successful parse ends in
 * takeDocument, which stores the xmlDoc as node_ and links its _private slot back to this wrapper.
 * Each failed parse goes through reportParseFailure, which reads the message the ErrorCapture held
 * during the parse. Files are read whole with POSIX calls first, so read failures are reported in
 * the Cocoa domain, not libxml2's.
 */
#include "core/net/XMLDocument.h"

#include "core/net/HTMLDocument.h"
#include "core/net/XMLElement.h"
#include "core/net/XMLTree.h"
#include "platform/foundation/NSData.h"
#include "platform/foundation/NSDictionary.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSURL.h"
#include "platform/runtime/Class.h"
#include "platform/runtime/ClassBuilder.h"

#include <libxml/parser.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

using xml_detail::Tree;

TN_DEFINE_CLASS(XMLDocument) {}

namespace {

// Malformed replies are repaired as far as libxml2 can, and warnings are not reported.
constexpr int kReadOptions = XML_PARSE_RECOVER | XML_PARSE_NOWARNING;

// The platform's file-reading error codes.
constexpr NSInteger kFileReadUnknownError = 256;
constexpr NSInteger kFileReadNoPermissionError = 257;
constexpr NSInteger kFileReadNoSuchFileError = 260;
constexpr NSInteger kFileReadUnsupportedSchemeError = 262;

// Falls back to "Unknown error" when nothing was captured, and clears libxml2's global last error
// so a later parse does not inherit this message.
void reportParseFailure(const xml_detail::ErrorCapture& capture, rt::Ref<NSError>* error) {
    const std::string message = capture.hasError() ? capture.lastMessage() : "Unknown error";
    xmlResetLastError();
    if (error) *error = NSError::errorWithDomain("XMLErrorDomain", 1, message);
}

// A nil or non-file URL gives the unsupported-scheme error (262), with the URL in the user info
// when there is one.
rt::Ref<NSData> readFileURL(const NSURL* url, rt::Ref<NSError>* error) {
    if (!url || !url->isFileURL()) {
        if (error) {
            *error = NSError::errorWithDomain(
                NSCocoaErrorDomain, kFileReadUnsupportedSchemeError,
                url ? NSDictionary::with({{NSURLErrorKey, url}}).get() : nullptr);
        }
        return nullptr;
    }
    rt::Ref<NSString> path = url->path();
    const std::string file = path ? path->utf8() : std::string();
    // Maps errno to the platform code and keeps the errno as the underlying POSIX error: ENOENT or
    // ENOTDIR give 260, EACCES or EPERM give 257, and anything else gives 256.
    auto failure = [&](int code) {
        const NSInteger cocoa = code == ENOENT || code == ENOTDIR  ? kFileReadNoSuchFileError
                                : code == EACCES || code == EPERM ? kFileReadNoPermissionError
                                                                  : kFileReadUnknownError;
        if (error) {
            auto underlying = NSError::errorWithDomain(NSPOSIXErrorDomain, code, nullptr);
            *error = NSError::errorWithDomain(
                NSCocoaErrorDomain, cocoa,
                NSDictionary::with({{NSFilePathErrorKey, file}, {NSUnderlyingErrorKey, underlying}}).get());
        }
        return rt::Ref<NSData>();
    };
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return failure(errno);
    std::string bytes;
    char buffer[65536];
    for (;;) {
        // Reads 64 KiB at a time until read returns 0; EINTR retries, and any other error closes
        // the descriptor and reports.
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            // errno is saved before close, which may overwrite it.
            const int code = errno;
            ::close(fd);
            return failure(code);
        }
        bytes.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    // An empty file gives empty data, which the data parse then rejects.
    return NSData::dataWithBytes(bytes);
}

// libxml2 allocates the output buffer, so it is copied and freed with xmlFree; a failed dump
// leaves it null and gives an empty string.
std::string dump(xmlDoc* doc, bool indent) {
    xmlChar* memory = nullptr;
    int size = 0;
    if (indent) xmlDocDumpFormatMemory(doc, &memory, &size, 1);
    else xmlDocDumpMemory(doc, &memory, &size);
    std::string out;
    if (memory) out.assign(reinterpret_cast<const char*>(memory), static_cast<size_t>(size));
    xmlFree(memory);
    return out;
}

}  // namespace

// node_ becomes the xmlDoc, freed on release, and the doc's _private points back at this wrapper;
// the caller's error is cleared.
rt::Ref<XMLDocument> XMLDocument::takeDocument(_xmlDoc* doc, rt::Ref<NSError>* error) {
    node_ = reinterpret_cast<xmlNode*>(doc);
    freeNodeOnRelease_ = true;
    doc->_private = this;
    if (error) *error = nullptr;
    return rt::Ref<XMLDocument>(this);
}

// Parsing

rt::Ref<XMLDocument> XMLDocument::initWithXMLStringOptionsError(std::string_view string, NSUInteger,
                                                                rt::Ref<NSError>* error) {
    xml_detail::ensureLibXML();
    xml_detail::ErrorCapture capture;
    xmlDoc* doc = nullptr;
    // There are no recovery options here, unlike the data path; text longer than INT_MAX, which
    // xmlReadMemory's int size cannot hold, is not parsed and reports a failure.
    if (string.size() <= INT_MAX) {
        doc = xmlReadMemory(string.data(), static_cast<int>(string.size()), nullptr, "UTF-8", 0);
    }
    if (doc) return takeDocument(doc, error);
    reportParseFailure(capture, error);
    return nullptr;
}

rt::Ref<XMLDocument> XMLDocument::initWithDataOptionsError(const NSData* data, NSUInteger options,
                                                           rt::Ref<NSError>* error) {
    return initWithDataEncodingOptionsError(data, NSUTF8StringEncoding, options, error);
}

rt::Ref<XMLDocument> XMLDocument::initWithDataEncodingOptionsError(const NSData* data, NSStringEncoding encoding,
                                                                   NSUInteger, rt::Ref<NSError>* error) {
    xml_detail::ensureLibXML();
    xml_detail::ErrorCapture capture;
    xmlDoc* doc = nullptr;
    // Nil, empty or over-INT_MAX data is not parsed; the encoding is passed to libxml2 as its IANA
    // charset name.
    if (data && data->length() > 0 && data->length() <= INT_MAX) {
        doc = xmlReadMemory(static_cast<const char*>(data->bytes()), static_cast<int>(data->length()), nullptr,
                            xml_detail::ianaCharsetName(encoding), kReadOptions);
    }
    if (doc && xmlDocGetRootElement(doc)) return takeDocument(doc, error);
    // What recovery made of a reply without root element is no document.
    if (doc) xmlFreeDoc(doc);
    reportParseFailure(capture, error);
    return nullptr;
}

rt::Ref<XMLDocument> XMLDocument::initWithContentsOfURLOptionsError(const NSURL* url, NSUInteger options,
                                                                    rt::Ref<NSError>* error) {
    return initWithContentsOfURLEncodingOptionsError(url, NSUTF8StringEncoding, options, error);
}

rt::Ref<XMLDocument> XMLDocument::initWithContentsOfURLEncodingOptionsError(const NSURL* url,
                                                                            NSStringEncoding encoding,
                                                                            NSUInteger options,
                                                                            rt::Ref<NSError>* error) {
    // The error is cleared first so success leaves it nil; a read failure returns readFileURL's
    // error unchanged.
    if (error) *error = nullptr;
    rt::Ref<NSData> data = readFileURL(url, error);
    if (!data) return nullptr;
    return initWithDataEncodingOptionsError(data.get(), encoding, options, error);
}

// The tree

rt::Ref<XMLElement> XMLDocument::rootElement() const {
    if (!node_) return nullptr;
    xmlNode* root = xmlDocGetRootElement(reinterpret_cast<xmlDoc*>(node_));
    return root ? XMLElement::cast(Tree::wrap(root).get()) : nullptr;
}

XMLNode::NodeList XMLDocument::nodePool() const {
    NodeList out;
    if (!node_) return out;
    // Only nodes that already have a wrapper are listed, and the document's own wrapper is left
    // out.
    Tree::forEachNode(node_, [&](xmlNode* n) {
        XMLNode* w = Tree::wrapperOf(n);
        if (w && w != this) out.emplace_back(w);
    });
    return out;
}

void XMLDocument::insertChildAtIndex(XMLNode* child, NSUInteger index) {
    if (!node_) return;
    xmlNode* before = node_->children;
    // Steps index siblings from the first child; past the end `before` is null and attach appends,
    // so index 5 with three children appends.
    for (NSUInteger i = 0; before && i < index; ++i) before = before->next;
    Tree::attach(node_, child, before);
}

void XMLDocument::addChild(XMLNode* child) {
    if (!node_) return;
    Tree::attach(node_, child, nullptr);
}

void XMLDocument::setStringValue(std::string_view) {}

// Output

rt::Ref<NSData> XMLDocument::XMLDataWithOptions(NSUInteger) const {
    // A document without node_ gives empty data, not nil.
    if (!node_) return NSData::data();
    return NSData::dataWithBytes(dump(reinterpret_cast<xmlDoc*>(node_), false));
}

std::string XMLDocument::XMLStringWithOptions(NSUInteger options) const {
    // Only the root is serialized, so the XML declaration and any nodes outside the root are left
    // out, unlike XMLDataWithOptions.
    rt::Ref<XMLElement> root = rootElement();
    return root ? root->XMLStringWithOptions(options) : std::string();
}

std::string XMLDocument::description() const {
    char pointers[64];
    std::snprintf(pointers, sizeof pointers, "%p [%p]", static_cast<const void*>(this), static_cast<const void*>(node_));
    std::string out = "<" + getClass()->name() + " " + pointers + "> ";
    if (node_) out += dump(reinterpret_cast<xmlDoc*>(node_), true);
    return out;
}

rt::Ref<NSObject> XMLDocument::copy() const {
    if (!node_) return nullptr;
    xmlDoc* duplicate = xmlCopyDoc(reinterpret_cast<xmlDoc*>(node_), 1);
    if (!duplicate) return nullptr;
    // The copy's private slots are ours to fill, whatever libxml2 carried over.
    Tree::forEachNode(reinterpret_cast<xmlNode*>(duplicate), [](xmlNode* n) { n->_private = nullptr; });
    // An HTMLDocument copies into an HTMLDocument and anything else into a plain XMLDocument;
    // takeDocument gets no error pointer.
    rt::Ref<XMLDocument> w = dynamic_cast<const HTMLDocument*>(this) ? rt::Ref<XMLDocument>(HTMLDocument::alloc())
                                                                      : XMLDocument::alloc();
    return w->takeDocument(duplicate, nullptr);
}
