/*
 * Parses a page into a libxml2 tree and walks it depth first, gathering the visible text in a
 * TParagraphText. Block elements end the line before and after their content, while other elements
 * let their text run on. White space is not written when met but remembered, and becomes one space
 * once more text follows on the same line. The walker's state carries over from one text node to
 * the next, so words and spaces join correctly across inline elements.
 */
#include "HtmlText.h"

#include <algorithm>
#include <array>
#include <memory>

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include "SystemLibraries.h"

#include "DocumentError.h"
#include "ParagraphText.h"

namespace qor {

namespace {

// Past this the parsed tree would take gigabytes.
constexpr std::size_t MostBytes = std::size_t{256} << 20;

bool OneOf(std::string_view name, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

bool IsHidden(std::string_view name) {
  return OneOf(name, {"head", "script", "style", "template", "noscript", "iframe", "object"});
}

bool IsBlock(std::string_view name) {
  return OneOf(name, {"address", "article", "aside", "blockquote", "body", "caption", "center", "dd", "details",
                      "dialog", "dir", "div", "dl", "dt", "fieldset", "figcaption", "figure", "footer", "form", "h1",
                      "h2", "h3", "h4", "h5", "h6", "header", "hgroup", "hr", "html", "legend", "li", "main", "menu",
                      "nav", "ol", "p", "pre", "section", "summary", "table", "tbody", "td", "tfoot", "th", "thead",
                      "tr", "ul"});
}

constexpr bool IsHtmlSpace(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

class THtmlWalker {
 public:
  void Walk(const xmlNode* parent) {
    for (const xmlNode* node = parent->children; node != nullptr; node = node->next) {
      if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
        if (node->content != nullptr) Text(reinterpret_cast<const char*>(node->content));
        continue;
      }
      if (node->type != XML_ELEMENT_NODE) continue;
      const std::string_view name = reinterpret_cast<const char*>(node->name);
      if (IsHidden(name)) continue;
      // A break starts a fresh line within the paragraph, so the space waiting before it is
      // dropped and spaces after it are ignored.
      if (name == "br") {
        Out_.Char(SoftLineBreak);
        AtStart_ = true;
        SpacePending_ = false;
        continue;
      }
      const bool block = IsBlock(name);
      const bool pre = name == "pre" || name == "textarea";
      // Text standing before a block gets a line of its own: "a<div>b</div>c" gives the three
      // lines a, b and c.
      if (block) EndLine();
      // A count and not a flag, so that leaving an inner preformatted element does not end the
      // outer one.
      Pre_ += pre;
      Walk(node);
      Pre_ -= pre;
      if (block) EndLine();
    }
  }

  std::u16string Take() && {
    EndLine();
    return std::move(Out_).Take();
  }

 private:
  void Text(std::string_view utf8) {
    while (!utf8.empty()) {
      const char c = utf8.front();
      if (Pre_ > 0 && (c == '\n' || c == '\r')) {
        // A preformatted line ends where its source line does, empty or not.
        if (c == '\n') Out_.EndParagraph();
        // A CR is dropped and its LF ends the line, so CR LF makes one line end and not two.
        AtStart_ = true;
        utf8.remove_prefix(1);
        continue;
      }
      if (Pre_ == 0 && IsHtmlSpace(c)) {
        // At a line's start the space is forgotten; elsewhere a whole run sets the same flag, so
        // "a \n b" comes out as "a b".
        SpacePending_ = !AtStart_;
        utf8.remove_prefix(1);
        continue;
      }
      // The first character is known to belong to the word, so the search starts at the second and
      // each round takes at least one byte.
      std::size_t word = 1;
      while (word < utf8.size() && !(Pre_ == 0 ? IsHtmlSpace(utf8[word]) : utf8[word] == '\n' || utf8[word] == '\r'))
        ++word;
      if (SpacePending_) Out_.Char(u' ');
      Out_.Text(utf8.substr(0, word));
      AtStart_ = false;
      SpacePending_ = false;
      utf8.remove_prefix(word);
    }
  }

  // Ends the line when it shows anything: nested blocks make no empty lines.
  void EndLine() {
    // After "a<br>" AtStart_ is true although the line holds text; LineEmpty sees the separator at
    // its end, so the paragraph is still closed.
    if (!AtStart_ || !Out_.LineEmpty()) Out_.EndParagraph();
    AtStart_ = true;
    SpacePending_ = false;
  }

  TParagraphText Out_;
  bool AtStart_ = true;  // nothing shown on this line since its start or a <br>
  bool SpacePending_ = false;
  int Pre_ = 0;
};

// The encoding to read a page in when it names none: libxml2 would take
// ISO-8859-1, as HTML 4 said; pages are written in UTF-8 today.
const char* EncodingOf(std::string_view bytes) {
  // A null encoding leaves the choice to libxml2, which goes by the byte-order mark.
  if (bytes.starts_with("\xEF\xBB\xBF") || bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF")) return nullptr;
  std::string head(bytes.substr(0, 4096));
  std::transform(head.begin(), head.end(), head.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // Any mention within the first 4096 bytes counts as the page naming its encoding; one further in
  // goes unnoticed and UTF-8 is imposed.
  return head.find("charset") != std::string::npos || head.find("encoding=") != std::string::npos ? nullptr : "UTF-8";
}

}  // namespace

std::u16string HtmlText(std::string_view bytes) {
  // The limit also keeps the size within the int that the parser call below takes.
  if (bytes.size() > MostBytes) throw EDocumentError("an HTML page larger than 256 MiB is not read");
  const std::unique_ptr<htmlParserCtxt, void (*)(htmlParserCtxtPtr)> context(Libxml2().HtmlNewParserCtxt(), Libxml2().HtmlFreeParserCtxt);
  if (!context) throw std::bad_alloc();
  // Pages are read as browsers show them, errors and all, and nothing they
  // name is fetched.
  const std::unique_ptr<xmlDoc, void (*)(xmlDocPtr)> document(
      Libxml2().HtmlCtxtReadMemory(context.get(), bytes.data(), static_cast<int>(bytes.size()), nullptr, EncodingOf(bytes),
                         HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING),
      Libxml2().FreeDoc);
  THtmlWalker walker;
  // An xmlDoc begins with the same fields as an xmlNode, children among them, so the walk can
  // start at the document itself. Without a document the text is empty.
  if (document) walker.Walk(reinterpret_cast<const xmlNode*>(document.get()));
  return std::move(walker).Take();
}

}  // namespace qor
