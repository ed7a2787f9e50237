// A parsed or built XML document: owns its libxml2 document, which goes when the document and
// every node wrapper of it have gone. Replies are parsed tolerantly (libxml2 repairs what it
// can); a reply that yields no root element is an error in "XMLErrorDomain" with code 1.
// Used on one thread at a time.
#pragma once

#include "core/net/XMLNode.h"
#include "platform/foundation/FoundationTypes.h"
#include "platform/foundation/NSData.h"

struct _xmlDoc;
class NSURL;

class XMLDocument : public XMLNode {
    TN_DECLARE_CLASS(XMLDocument, XMLNode)
public:
    // Parsing (options are ignored; the error out-parameter is set to nil on success)
    // libxml2's default parse of the text as UTF-8.
    rt::Ref<XMLDocument> initWithXMLStringOptionsError(std::string_view string, NSUInteger options,
                                                       rt::Ref<NSError>* error);
    // UTF-8 bytes.
    rt::Ref<XMLDocument> initWithDataOptionsError(const NSData* data, NSUInteger options, rt::Ref<NSError>* error);
    // Bytes in the given encoding, read with recovery and without warnings.
    rt::Ref<XMLDocument> initWithDataEncodingOptionsError(const NSData* data, NSStringEncoding encoding,
                                                          NSUInteger options, rt::Ref<NSError>* error);
    // A file URL's contents; a file that cannot be read gives its reading error
    // (NSCocoaErrorDomain), any other scheme NSFileReadUnsupportedSchemeError.
    rt::Ref<XMLDocument> initWithContentsOfURLOptionsError(const NSURL* url, NSUInteger options,
                                                           rt::Ref<NSError>* error);
    rt::Ref<XMLDocument> initWithContentsOfURLEncodingOptionsError(const NSURL* url, NSStringEncoding encoding,
                                                                   NSUInteger options, rt::Ref<NSError>* error);

    // The tree
    rt::Ref<XMLElement> rootElement() const;
    // The live wrappers of this document's nodes, in document order.
    NodeList nodePool() const;
    // Inserts an unattached element, comment or processing instruction before the child at that
    // index (appends past the end).
    void insertChildAtIndex(XMLNode* child, NSUInteger index);
    void addChild(XMLNode* child);
    // A document's content is its children: replacing it with text does nothing.
    void setStringValue(std::string_view string) override;

    // Output
    // The whole document with its XML declaration.
    rt::Ref<NSData> XMLData() const { return XMLDataWithOptions(0); }
    rt::Ref<NSData> XMLDataWithOptions(NSUInteger options) const;
    // The root element's XML text ("" without root).
    std::string XMLStringWithOptions(NSUInteger options) const override;
    // "<Class 0xwrapper [0xdocument]> " and the indented document.
    std::string description() const override;
    // A deep copy of the whole document, of this class.
    rt::Ref<NSObject> copy() const override;

    XMLDocument() noexcept = default;

protected:
    // Takes over a parsed libxml2 document.
    rt::Ref<XMLDocument> takeDocument(_xmlDoc* doc, rt::Ref<NSError>* error);
};
