// libxml2 as the host calls it: opened at the first call rather than linked, so a command that
// reads a document without a tree of it (`list`) neither loads it nor the libraries it brings
// (ICU, liblzma) nor pays for their relocations at start. Code includes libxml2.h, not the
// library's headers; this header is for the loader itself.
#pragma once

#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlsave.h>

// Every libxml2 function the host calls. A call to one that is missing here fails to link (its
// real name stays undefined), and one listed here without its redirection in libxml2.h does
// too.
// clang-format off
#define VEQ_LIBXML2_FUNCTIONS(X) \
  X(xmlAddChild) \
  X(xmlAddNextSibling) \
  X(xmlAddPrevSibling) \
  X(xmlBufferContent) \
  X(xmlBufferCreate) \
  X(xmlBufferFree) \
  X(xmlBufferLength) \
  X(xmlByteConsumed) \
  X(xmlCreatePushParserCtxt) \
  X(xmlCtxtGetLastError) \
  X(xmlCtxtUseOptions) \
  X(xmlDocCopyNode) \
  X(xmlDocSetRootElement) \
  X(xmlFreeDoc) \
  X(xmlFreeNode) \
  X(xmlFreeParserCtxt) \
  X(xmlGetNsProp) \
  X(xmlHasNsProp) \
  X(xmlNewChild) \
  X(xmlNewDoc) \
  X(xmlNewDocNode) \
  X(xmlNewNs) \
  X(xmlNewNsProp) \
  X(xmlNewTextChild) \
  X(xmlNodeDump) \
  X(xmlNodeListGetString) \
  X(xmlNodeSetContent) \
  X(xmlParseChunk) \
  X(xmlRemoveProp) \
  X(xmlSAX2CDataBlock) \
  X(xmlSAX2Characters) \
  X(xmlSAX2Comment) \
  X(xmlSAX2EndElementNs) \
  X(xmlSAX2ProcessingInstruction) \
  X(xmlSAX2StartElementNs) \
  X(xmlSAXVersion) \
  X(xmlSaveClose) \
  X(xmlSaveDoc) \
  X(xmlSaveToIO) \
  X(xmlSearchNsByHref) \
  X(xmlSetNs) \
  X(xmlSetNsProp) \
  X(xmlSetProp) \
  X(xmlStopParser) \
  X(xmlStrdup) \
  X(xmlUnlinkNode) \
  X(xmlUnsetProp)
// clang-format on

namespace veq::host::docx {

struct Libxml2Functions {
#define VEQ_LIBXML2_POINTER(name) decltype(&::name) name = nullptr;
  VEQ_LIBXML2_FUNCTIONS(VEQ_LIBXML2_POINTER)
#undef VEQ_LIBXML2_POINTER
  // The library's deallocator, a variable of the library (free unless a program changes it).
  xmlFreeFunc* free_function = nullptr;
};

// The functions, bound when first asked for. The library cannot be missing where the system is
// installed (it is a dependency of the package); if it is, this says so and aborts, as the
// dynamic loader did when it was linked.
const Libxml2Functions& Libxml2();
// True once Libxml2() has bound the library in this process.
bool Libxml2Loaded();

} // namespace veq::host::docx
