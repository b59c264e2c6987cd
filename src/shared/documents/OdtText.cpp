/*
 * Turns the parser's start, end and text events for content.xml into three separate texts: body,
 * footnotes and endnotes. A stack of targets says which one is being written; entering a note's
 * body pushes its text and leaving it pops back to the interrupted paragraph. Each target keeps
 * its own white space state, so the paragraph goes on after a note as if the note were not there.
 * Take joins the three and must come last, after the parser has finished.
 */
#include "OdtText.h"

#include <algorithm>
#include <charconv>
#include <vector>

#include "ParagraphText.h"
#include "XmlReading.h"
#include "ZipArchive.h"

namespace qor {

namespace {

constexpr std::string_view TextNs = "urn:oasis:names:tc:opendocument:xmlns:text:1.0";
constexpr std::string_view OfficeNs = "urn:oasis:names:tc:opendocument:xmlns:office:1.0";
constexpr std::string_view SvgNs = "urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0";

constexpr bool IsXmlSpace(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

class TOdtHandler final : public TXmlHandler {
 public:
  void Start(const TXmlName& name, std::span<const TXmlAttribute> attributes) override {
    // Within hidden content only the depth is kept: each start adds one, each end takes one off,
    // and at zero the element that began it has closed.
    if (Hidden_ > 0) {
      ++Hidden_;
      return;
    }
    if (IsHidden(name)) {
      Hidden_ = 1;
      return;
    }
    if (name.Uri != TextNs) return;
    const std::string_view local = name.Local;
    if (local == "p" || local == "h") {
      ++Paragraph_;
      // This alone resets the spacing: while AtStart is true, a SpaceLast left over from the line
      // before makes no difference.
      Target().AtStart = true;
    } else if (local == "note") {
      // The class stands on the note but is needed at its body, a later event, so it is remembered
      // in between.
      NoteIsEndnote_ = AttributeValue(attributes, TextNs, "note-class") == "endnote";
    } else if (local == "note-body") {
      // A note's paragraphs follow the body, however deep in it the note stands.
      Targets_.push_back(NoteIsEndnote_ ? &Endnotes_ : &Footnotes_);
    } else if (Paragraph_ > 0) {
      TTarget& target = Target();
      if (local == "s") {
        const std::string_view count = AttributeValue(attributes, TextNs, "c");
        // from_chars leaves the value alone when it fails, so a missing, malformed or overflowing
        // count means one space, while "3" gives three.
        unsigned spaces = 1;
        std::from_chars(count.data(), count.data() + count.size(), spaces);
        // Each is a space a writer typed; a damaged count is no reason to fill memory.
        for (unsigned k = 0; k < std::min(spaces, 1000u); ++k) target.Text.Char(u' ');
        target.AtStart = false;
        // An explicit space does not count as a collapsed one, so white space right after it still
        // adds a space.
        target.SpaceLast = false;
      } else if (local == "tab") {
        target.Text.Char(u'\t');
        target.AtStart = false;
        target.SpaceLast = false;
      } else if (local == "line-break") {
        target.Text.Char(SoftLineBreak);
        target.AtStart = true;
      }
    }
  }

  void End(const TXmlName& name) override {
    if (Hidden_ > 0) {
      --Hidden_;
      return;
    }
    if (name.Uri != TextNs) return;
    if (name.Local == "p" || name.Local == "h") {
      // A note inside a paragraph takes the count from 1 to 2 and back to 1, so text after the
      // note is still inside a paragraph.
      --Paragraph_;
      Target().Text.EndParagraph();
    } else if (name.Local == "note-body" && Targets_.size() > 1) {
      // The size test above keeps the body at the bottom of the stack, so Target always has
      // something to return.
      Targets_.pop_back();
    }
  }

  void Text(std::string_view utf8) override {
    // White space that merely lays out the XML between paragraphs is dropped here.
    if (Hidden_ > 0 || Paragraph_ == 0) return;
    TTarget& target = Target();
    while (!utf8.empty()) {
      if (IsXmlSpace(utf8.front())) {
        // The flags outlast the call, so a run of spaces split between two elements or two text
        // events still collapses to one.
        if (!target.AtStart && !target.SpaceLast) {
          target.Text.Char(u' ');
          target.SpaceLast = true;
        }
        utf8.remove_prefix(1);
        continue;
      }
      std::size_t word = 1;
      while (word < utf8.size() && !IsXmlSpace(utf8[word])) ++word;
      target.Text.Text(utf8.substr(0, word));
      target.AtStart = false;
      target.SpaceLast = false;
      utf8.remove_prefix(word);
    }
  }

  std::u16string Take() && {
    Body_.Text.Append(Footnotes_.Text);
    Body_.Text.Append(Endnotes_.Text);
    return std::move(Body_.Text).Take();
  }

 private:
  struct TTarget {
    TParagraphText Text;
    bool AtStart = true;     // nothing shown on this line yet: spaces here are dropped
    bool SpaceLast = false;  // the last thing shown is a collapsed space
  };

  static bool IsHidden(const TXmlName& name) {
    if (name.Uri == OfficeNs) return name.Local == "annotation";
    if (name.Uri == SvgNs) return name.Local == "title" || name.Local == "desc";
    if (name.Uri != TextNs) return false;
    // Indexes keep their templates in a "...-source" element, their text in
    // the index body.
    return name.Local == "tracked-changes" || name.Local == "note-citation" || name.Local.ends_with("-source");
  }

  TTarget& Target() { return *Targets_.back(); }

  TTarget Body_, Footnotes_, Endnotes_;
  // Holds pointers into this very object: a copied or moved handler would go on writing to the old
  // one's texts.
  std::vector<TTarget*> Targets_{&Body_};
  int Hidden_ = 0;     // depth inside content that is not shown
  int Paragraph_ = 0;  // paragraphs open, notes' paragraphs within others included
  bool NoteIsEndnote_ = false;
};

}  // namespace

std::u16string OdtText(TZipArchive& archive) {
  TOdtHandler handler;
  TXmlParser parser(handler, OdtContentPart);
  archive.Read(OdtContentPart, [&](std::string_view bytes) { parser.Feed(bytes); });
  parser.Finish();
  return std::move(handler).Take();
}

}  // namespace qor
