// A document read with libxml2's tolerant HTML reader, queried like any XMLDocument.
// Used on one thread at a time.
#pragma once

#include "core/net/XMLDocument.h"

class HTMLDocument : public XMLDocument {
    TN_DECLARE_CLASS(HTMLDocument, XMLDocument)
public:
    // A fragment in UTF-8: the first child node of its body becomes the document's root.
    // Nothing parsed: "XMLErrorDomain" code 1 with libxml2's message or "unknown". Options are
    // ignored.
    rt::Ref<HTMLDocument> initWithXHTMLStringOptionsError(std::string_view string, NSUInteger options,
                                                          rt::Ref<NSError>* error);
    // A page in the given encoding, without network access, warnings or blank text nodes. No
    // data or no document: "XMLErrorDomain" code -1 without details. Options are ignored.
    rt::Ref<HTMLDocument> initWithXHTMLDataEncodingOptionsError(const NSData* data, NSStringEncoding encoding,
                                                                NSUInteger options, rt::Ref<NSError>* error);

    HTMLDocument() noexcept = default;
};
