/*
 * Loads libzip and libxml2 at run time and hands out tables of their functions. The first call of
 * Libzip or Libxml2 opens that library and looks up every function in its table; later calls
 * return the finished table. A library or function that is missing throws, so a table that is
 * returned has no null entries.
 */
#include "SystemLibraries.h"

#include <string>
#include <type_traits>

#include <dlfcn.h>

#include "DocumentError.h"

namespace qor {

namespace {

// Opens a library by its soname and fills a table of its functions.
class TOpener {
 public:
  TOpener(const char* soname, const char* serves) : Serves_(serves) {
    // RTLD_NOW has unresolved symbols show up here and not in the middle of a document; RTLD_LOCAL
    // keeps the library's names from serving others loaded later.
    Handle_ = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (Handle_ == nullptr) throw EDocumentError(std::string(serves) + " cannot be read here: " + soname + " is not installed");
  }
  template <class F>
  void operator()(F& function, const char* name) const {
    // dlsym knows no types, so nothing checks that the name belongs to the field it fills: each
    // pair below must match.
    function = reinterpret_cast<F>(::dlsym(Handle_, name));
    if (function == nullptr) throw EDocumentError(std::string(Serves_) + " cannot be read here: the library lacks " + name);
  }

 private:
  // Never closed, as the functions in the tables must stay valid after the opener is gone.
  void* Handle_;
  const char* Serves_;
};

}  // namespace

const TLibzip& Libzip() {
  // Initialised once, even when threads arrive together; if the opening throws, the next call
  // tries again.
  static const TLibzip table = [] {
    const TOpener open(QOR_LIBZIP_SONAME, "Word and OpenDocument files");
    TLibzip t{};
    open(t.ErrorInit, "zip_error_init");
    open(t.ErrorFini, "zip_error_fini");
    open(t.ErrorString, "zip_error_strerror");
    open(t.SourceBufferCreate, "zip_source_buffer_create");
    open(t.SourceFree, "zip_source_free");
    open(t.OpenFromSource, "zip_open_from_source");
    open(t.Discard, "zip_discard");
    open(t.NameLocate, "zip_name_locate");
    open(t.StatInit, "zip_stat_init");
    open(t.StatIndex, "zip_stat_index");
    open(t.String, "zip_strerror");
    open(t.FopenIndex, "zip_fopen_index");
    open(t.Fclose, "zip_fclose");
    open(t.Fread, "zip_fread");
    open(t.FileString, "zip_file_strerror");
    return t;
  }();
  return table;
}

const TLibxml2& Libxml2() {
  static const TLibxml2 table = [] {
    const TOpener open(QOR_LIBXML2_SONAME, "Word, OpenDocument and HTML files");
    TLibxml2 t{};
    open(t.InitParser, "xmlInitParser");
    open(t.CreatePushParserCtxt, "xmlCreatePushParserCtxt");
    open(t.CtxtUseOptions, "xmlCtxtUseOptions");
    open(t.ParseChunk, "xmlParseChunk");
    open(t.StopParser, "xmlStopParser");
    open(t.FreeParserCtxt, "xmlFreeParserCtxt");
    open(t.FreeDoc, "xmlFreeDoc");
    open(t.GetPredefinedEntity, "xmlGetPredefinedEntity");
    open(t.HtmlNewParserCtxt, "htmlNewParserCtxt");
    open(t.HtmlFreeParserCtxt, "htmlFreeParserCtxt");
    open(t.HtmlCtxtReadMemory, "htmlCtxtReadMemory");
    // Runs before the table is handed out, so no caller can reach the parser uninitialised.
    t.InitParser();
    return t;
  }();
  return table;
}

}  // namespace qor
