// Expat's callbacks routed to the member functions of one handler object, for the XDXF
// reader and its article writer.
#pragma once

#include <expat.h>

#include <new>
#include <string_view>

namespace qlx {

namespace xml_events_detail {

// Runs one callback's work on the parser's handler. An allocation failure stops the parser
// rather than unwinding through it, and the handler's `outOfMemory` says so.
template <class Handler, class Work>
void Run(void* argument, Work work) {
  const auto parser = static_cast<XML_Parser>(argument);
  auto& handler = *static_cast<Handler*>(XML_GetUserData(parser));
  try {
    work(handler);
    handler.AfterEvent(parser);
  } catch (const std::bad_alloc&) {
    handler.outOfMemory = true;
    XML_StopParser(parser, XML_FALSE);
  }
}

}  // namespace xml_events_detail

// Makes `handler` receive the events of `parser`: OnStart(name, attributes), OnEnd(name),
// OnText(chars), OnEntity(name) for a reference to an entity no declaration defines (possible
// only with an external document type, which is not read), and AfterEvent(parser) after each.
template <class Handler>
void SetXmlHandlers(XML_Parser parser, Handler& handler) {
  using xml_events_detail::Run;
  XML_SetUserData(parser, &handler);
  XML_UseParserAsHandlerArg(parser);
  XML_SetElementHandler(
      parser,
      [](void* argument, const XML_Char* name, const XML_Char** attributes) {
        Run<Handler>(argument, [&](Handler& self) { self.OnStart(name, attributes); });
      },
      [](void* argument, const XML_Char* name) {
        Run<Handler>(argument, [&](Handler& self) { self.OnEnd(name); });
      });
  XML_SetCharacterDataHandler(parser, [](void* argument, const XML_Char* chars, int length) {
    Run<Handler>(argument, [&](Handler& self) {
      self.OnText(std::string_view(chars, static_cast<size_t>(length)));
    });
  });
  XML_SetSkippedEntityHandler(parser, [](void* argument, const XML_Char* name, int parameter) {
    if (parameter != 0) return;
    Run<Handler>(argument, [&](Handler& self) { self.OnEntity(name); });
  });
}

}  // namespace qlx
