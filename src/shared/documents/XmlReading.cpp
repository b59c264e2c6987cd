/*
 * Runs libxml2's push parser over the pieces of a document and turns its C callbacks into calls on
 * a TXmlHandler. The constructor registers TState's static functions and stores the state in the
 * context's _private field, where they find it. A problem is not thrown from a callback: the first
 * one is kept in Error or Thrown, Guard ignores the events after it, and Parse throws once libxml2
 * has returned. Finish must follow the last Feed, because a document that breaks off early is
 * noticed only there.
 */
#include "XmlReading.h"

#include <exception>
#include <vector>

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlerror.h>

#include "SystemLibraries.h"

#include "DocumentError.h"

namespace qor {

namespace {

// libxml2 passes null as the URI of a name outside any namespace, and a string_view cannot be
// built from a null pointer.
std::string_view View(const xmlChar* text) {
  return text == nullptr ? std::string_view() : std::string_view(reinterpret_cast<const char*>(text));
}

}  // namespace

// A missing attribute and one with an empty value give the same result.
std::string_view AttributeValue(std::span<const TXmlAttribute> attributes, std::string_view uri,
                                std::string_view local) noexcept {
  for (const TXmlAttribute& a : attributes)
    if (a.Name.Is(uri, local)) return a.Value;
  return {};
}

struct TXmlParser::TState {
  TXmlHandler* Handler;
  std::string Name;
  xmlParserCtxtPtr Context = nullptr;
  std::string Error;             // the first error the parser met
  std::exception_ptr Thrown;     // what a handler threw, kept past libxml2's C frames
  std::vector<TXmlAttribute> Attributes;

  // Stops the parser; Parse then throws what was kept.
  void Stop(std::string why) {
    if (Error.empty() && !Thrown) Error = std::move(why);
    Libxml2().StopParser(Context);
  }

  // Runs f on the state unless a problem is already kept, since libxml2 may deliver more events
  // before it winds down.
  template <class F>
  static void Guard(void* context, F&& f) {
    auto* parser = static_cast<xmlParserCtxtPtr>(context);
    auto* self = static_cast<TState*>(parser->_private);
    if (self->Thrown || !self->Error.empty()) return;
    try {
      f(*self);
    } catch (...) {
      self->Thrown = std::current_exception();
      Libxml2().StopParser(parser);
    }
  }

  static void StartElement(void* context, const xmlChar* local, const xmlChar* /*prefix*/, const xmlChar* uri,
                           int /*namespaceCount*/, const xmlChar** /*namespaces*/, int attributeCount,
                           int /*defaulted*/, const xmlChar** attributes) {
    Guard(context, [&](TState& self) {
      // The vector is reused from element to element. Its views point into libxml2's memory, so a
      // handler has to copy what it wants to keep after Start returns.
      self.Attributes.clear();
      // Five pointers an attribute: local name, prefix, URI, value, value end.
      for (int a = 0; a < attributeCount; ++a) {
        // The value is not null-terminated; its length is the distance between the last two
        // pointers.
        const xmlChar* const* at = attributes + 5 * a;
        self.Attributes.push_back({{View(at[2]), View(at[0])},
                                   std::string_view(reinterpret_cast<const char*>(at[3]),
                                                    static_cast<std::size_t>(at[4] - at[3]))});
      }
      self.Handler->Start({View(uri), View(local)}, self.Attributes);
    });
  }

  static void EndElement(void* context, const xmlChar* local, const xmlChar* /*prefix*/, const xmlChar* uri) {
    Guard(context, [&](TState& self) { self.Handler->End({View(uri), View(local)}); });
  }

  static void Characters(void* context, const xmlChar* text, int length) {
    Guard(context, [&](TState& self) {
      self.Handler->Text(std::string_view(reinterpret_cast<const char*>(text), static_cast<std::size_t>(length)));
    });
  }

  static void DocumentType(void* context, const xmlChar*, const xmlChar*, const xmlChar*) {
    Guard(context, [](TState& self) { self.Stop("holds a document type declaration, which it may not"); });
  }

  static void EntityDeclaration(void* context, const xmlChar*, int, const xmlChar*, const xmlChar*, xmlChar*) {
    Guard(context, [](TState& self) { self.Stop("declares an entity, which it may not"); });
  }

  static xmlEntityPtr Entity(void* /*context*/, const xmlChar* name) { return Libxml2().GetPredefinedEntity(name); }

  static void Failed(void* context, xmlErrorPtr error) {
    // Warnings do not fail the document.
    if (error == nullptr || error->level < XML_ERR_ERROR) return;
    auto* parser = static_cast<xmlParserCtxtPtr>(context);
    auto* self = static_cast<TState*>(parser->_private);
    // Stopping the parser can raise errors of its own, and those must not replace the first cause.
    if (!self->Error.empty() || self->Thrown) return;
    std::string message = error->message != nullptr ? error->message : "unknown error";
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
    self->Error = "is no well-formed XML (line " + std::to_string(error->line) + ": " + message + ")";
  }
};

TXmlParser::TXmlParser(TXmlHandler& handler, std::string name) : State_(std::make_unique<TState>()) {
  Libxml2();  // opens libxml2 on first use and initialises its parser once
  State_->Handler = &handler;
  State_->Name = std::move(name);

  // Zeroed, so events without a callback here, such as comments, are dropped.
  xmlSAXHandler sax{};
  // libxml2 uses the namespace-aware element callbacks and serror only when this mark is set.
  sax.initialized = XML_SAX2_MAGIC;
  sax.startElementNs = &TState::StartElement;
  sax.endElementNs = &TState::EndElement;
  sax.characters = &TState::Characters;
  sax.cdataBlock = &TState::Characters;
  sax.internalSubset = &TState::DocumentType;
  sax.externalSubset = &TState::DocumentType;
  sax.entityDecl = &TState::EntityDeclaration;
  sax.getEntity = &TState::Entity;
  sax.getParameterEntity = &TState::Entity;
  sax.serror = &TState::Failed;
  // With null user data the callbacks receive the context itself, which Guard and Failed rely on.
  // No bytes are passed yet, so no event can arrive before _private is set.
  State_->Context = Libxml2().CreatePushParserCtxt(&sax, nullptr, nullptr, 0, State_->Name.c_str());
  if (State_->Context == nullptr) throw std::bad_alloc();
  State_->Context->_private = State_.get();
  // No network, no DTD loading, no entity substitution, the parser's size
  // limits kept: only XML_PARSE_NONET is asked for, the rest stays off.
  Libxml2().CtxtUseOptions(State_->Context, XML_PARSE_NONET);
}

TXmlParser::~TXmlParser() {
  // Freeing the context does not free a document attached to it, so that goes first.
  if (State_->Context->myDoc != nullptr) Libxml2().FreeDoc(State_->Context->myDoc);
  Libxml2().FreeParserCtxt(State_->Context);
}

void TXmlParser::Parse(std::string_view piece, bool last) {
  // libxml2 takes an int length: large pieces go in parts.
  constexpr std::size_t Most = std::size_t{1} << 30;
  // The body runs at least once, because Finish passes an empty piece and libxml2 must still be
  // told of the end.
  do {
    const std::string_view part = piece.substr(0, Most);
    piece.remove_prefix(part.size());
    const bool end = last && piece.empty();
    const int status = Libxml2().ParseChunk(State_->Context, part.data(), static_cast<int>(part.size()), end ? 1 : 0);
    // The handler's own exception goes first, since stopping the parser for it can leave a bad
    // status as well. What is kept is not cleared, so a later call throws again.
    if (State_->Thrown) std::rethrow_exception(State_->Thrown);
    if (!State_->Error.empty()) throw EDocumentError(State_->Name + " " + State_->Error);
    if (status != 0) throw EDocumentError(State_->Name + " is no well-formed XML");
  } while (!piece.empty());
}

void TXmlParser::Feed(std::string_view piece) {
  if (!piece.empty()) Parse(piece, false);
}

void TXmlParser::Finish() { Parse({}, true); }

}  // namespace qor
