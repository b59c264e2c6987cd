// The document readers on arbitrary bytes: as an archive (the fuzzer's
// bytes as the one entry of a Word document, so the XML reader is reached,
// and as a whole archive) and as an HTML page. Each must give text or one
// EDocumentError or EDecodeError, never crash, hang or run out of memory;
// the check then runs on what they give.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "DocumentError.h"
#include "DocumentReading.h"
#include "FixtureDocuments.h"
#include "TextDecoding.h"
#include "U_Citemesh.h"

namespace {

void Read(qor::TDocumentKind kind, std::string_view bytes, const citemesh::TKeyCollation& collation) {
  std::u16string text;
  try {
    text = qor::DocumentText(kind, bytes);
  } catch (const qor::EDocumentError&) {
    return;
  } catch (const qor::EDecodeError&) {
    return;
  }
  // The readers write only whole characters: the check never meets an unpaired surrogate.
  citemesh::CheckDocument(text, collation, true);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const citemesh::TKeyCollation collation("");
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  Read(qor::TDocumentKind::Archive, fixture::ZipArchive({{"word/document.xml", std::string(bytes), true}}), collation);
  Read(qor::TDocumentKind::Archive, fixture::ZipArchive({{"content.xml", std::string(bytes), true}}), collation);
  Read(qor::TDocumentKind::Archive, bytes, collation);
  Read(qor::TDocumentKind::Html, bytes, collation);
  return 0;
}
