#include "DocxText.h"

#include <algorithm>
#include <vector>

#include "ParagraphText.h"
#include "XmlReading.h"
#include "ZipArchive.h"

namespace qor {

namespace {

// Transitional and strict Office Open XML name the same elements apart.
constexpr std::string_view Word = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
constexpr std::string_view WordStrict = "http://purl.oclc.org/ooxml/wordprocessingml/main";
constexpr std::string_view Compatibility = "http://schemas.openxmlformats.org/markup-compatibility/2006";

class TDocxHandler final : public TXmlHandler {
 public:
  explicit TDocxHandler(TParagraphText& out) : Out_(&out) {}

  void Start(const TXmlName& name, std::span<const TXmlAttribute> attributes) override {
    if (Hidden_ > 0) {
      ++Hidden_;
      return;
    }
    // Alternate content keeps a fallback copy of what its choice shows.
    if (name.Is(Compatibility, "Fallback")) {
      Hidden_ = 1;
      return;
    }
    if (name.Uri != Word && name.Uri != WordStrict) return;
    const std::string_view local = name.Local;
    if (local == "moveFrom" || ((local == "footnote" || local == "endnote") && IsSeparator(name, attributes))) {
      Hidden_ = 1;
    } else if (local == "r") {
      ++Run_;
    } else if (local == "t") {
      InText_ = true;
    } else if (local == "fldChar") {
      // A complex field: begin, its code, separate, the text it shows, end.
      const std::string_view type = AttributeValue(attributes, name.Uri, "fldCharType");
      if (type == "begin") {
        FieldShowing_.push_back(false);
      } else if (type == "separate" && !FieldShowing_.empty()) {
        FieldShowing_.back() = true;
      } else if (type == "end" && !FieldShowing_.empty()) {
        FieldShowing_.pop_back();
      }
    } else if (Run_ > 0 && Shown()) {
      // Tab stops and breaks are defined in properties too; only those in a run are text.
      if (local == "tab") Out_->Char(u'\t');
      else if (local == "br" || local == "cr") Out_->Char(SoftLineBreak);
      else if (local == "noBreakHyphen") Out_->Char(u'\u2011');
    }
  }

  void End(const TXmlName& name) override {
    if (Hidden_ > 0) {
      --Hidden_;
      return;
    }
    if (name.Uri != Word && name.Uri != WordStrict) return;
    if (name.Local == "r") --Run_;
    else if (name.Local == "t") InText_ = false;
    else if (name.Local == "p") Out_->EndParagraph();
  }

  void Text(std::string_view utf8) override {
    if (Hidden_ == 0 && InText_ && Shown()) Out_->Text(utf8);
  }

 private:
  // The separators Word draws above the notes are notes of their own.
  static bool IsSeparator(const TXmlName& name, std::span<const TXmlAttribute> attributes) {
    const std::string_view type = AttributeValue(attributes, name.Uri, "type");
    return type == "separator" || type == "continuationSeparator" || type == "continuationNotice";
  }
  // Outside every field's code.
  bool Shown() const { return std::all_of(FieldShowing_.begin(), FieldShowing_.end(), [](bool s) { return s; }); }

  TParagraphText* Out_;
  int Hidden_ = 0;  // depth inside content that is not shown
  int Run_ = 0;
  bool InText_ = false;
  std::vector<bool> FieldShowing_;  // the complex fields open, innermost last
};

void ReadPart(TZipArchive& archive, const std::string& part, TParagraphText& out) {
  TDocxHandler handler(out);
  TXmlParser parser(handler, part);
  archive.Read(part, [&](std::string_view bytes) { parser.Feed(bytes); });
  parser.Finish();
}

}  // namespace

std::u16string DocxText(TZipArchive& archive) {
  TParagraphText text;
  ReadPart(archive, DocxBodyPart, text);
  for (const char* part : {"word/footnotes.xml", "word/endnotes.xml"})
    if (archive.Has(part)) ReadPart(archive, part, text);
  return std::move(text).Take();
}

}  // namespace qor
