#pragma once

// XML read as a stream of elements and text, through libxml2's push
// parser, as a plain reader of untrusted files: nothing is fetched from the
// network, no document type is read and no entity but the five predefined
// ones is expanded. A document type declaration is an error, which also
// ends every entity expansion attack before it starts: the formats read
// here never carry one.

#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace qor {

// A name as namespace URI and local name; all text is UTF-8.
struct TXmlName {
  std::string_view Uri;
  std::string_view Local;
  bool Is(std::string_view uri, std::string_view local) const noexcept { return Local == local && Uri == uri; }
};

struct TXmlAttribute {
  TXmlName Name;
  std::string_view Value;
};

class TXmlHandler {
 public:
  virtual ~TXmlHandler() = default;
  virtual void Start(const TXmlName& name, std::span<const TXmlAttribute> attributes) = 0;
  virtual void End(const TXmlName& name) = 0;
  // Character data, in pieces of any size.
  virtual void Text(std::string_view utf8) = 0;
};

// The value of the attribute, or "" when it is not there.
std::string_view AttributeValue(std::span<const TXmlAttribute> attributes, std::string_view uri,
                                std::string_view local) noexcept;

class TXmlParser {
 public:
  // name is how errors show the document (e.g. "word/document.xml").
  TXmlParser(TXmlHandler& handler, std::string name);
  ~TXmlParser();
  TXmlParser(const TXmlParser&) = delete;
  TXmlParser& operator=(const TXmlParser&) = delete;

  // The document's bytes, cut anywhere. Throws EDocumentError when they are
  // no well-formed XML, and passes on what the handler throws.
  void Feed(std::string_view piece);
  void Finish();

 private:
  struct TState;
  void Parse(std::string_view piece, bool last);
  std::unique_ptr<TState> State_;
};

}  // namespace qor
