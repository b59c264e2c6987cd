#pragma once

// The libraries that read archives (libzip) and XML and HTML (libxml2),
// opened the first time a document needs them: a check of plain text, which
// most are, never loads them, and they and the libraries they need (ICU's
// shared copy among them) would take a millisecond of every start of
// citemesh-check. Each is a table of the functions the readers call, with
// libzip's and libxml2's own types.

#include <libxml/HTMLparser.h>
#include <libxml/parser.h>
#include <zip.h>

namespace qor {

struct TLibzip {
  decltype(&zip_error_init) ErrorInit;
  decltype(&zip_error_fini) ErrorFini;
  decltype(&zip_error_strerror) ErrorString;
  decltype(&zip_source_buffer_create) SourceBufferCreate;
  decltype(&zip_source_free) SourceFree;
  decltype(&zip_open_from_source) OpenFromSource;
  decltype(&zip_discard) Discard;
  decltype(&zip_name_locate) NameLocate;
  decltype(&zip_stat_init) StatInit;
  decltype(&zip_stat_index) StatIndex;
  decltype(&zip_strerror) String;
  decltype(&zip_fopen_index) FopenIndex;
  decltype(&zip_fclose) Fclose;
  decltype(&zip_fread) Fread;
  decltype(&zip_file_strerror) FileString;
};

struct TLibxml2 {
  decltype(&xmlInitParser) InitParser;
  decltype(&xmlCreatePushParserCtxt) CreatePushParserCtxt;
  decltype(&xmlCtxtUseOptions) CtxtUseOptions;
  decltype(&xmlParseChunk) ParseChunk;
  decltype(&xmlStopParser) StopParser;
  decltype(&xmlFreeParserCtxt) FreeParserCtxt;
  decltype(&xmlFreeDoc) FreeDoc;
  decltype(&xmlGetPredefinedEntity) GetPredefinedEntity;
  decltype(&htmlNewParserCtxt) HtmlNewParserCtxt;
  decltype(&htmlFreeParserCtxt) HtmlFreeParserCtxt;
  decltype(&htmlCtxtReadMemory) HtmlCtxtReadMemory;
};

// The tables, the library opened on the first call. Throws EDocumentError
// when it is not installed.
const TLibzip& Libzip();
const TLibxml2& Libxml2();

}  // namespace qor
