// PDF commands: what the page's PDF writer cannot do itself. Today one:
// `pdf_dechiffrer` answers a protected PDF's bytes without its encryption
// when it opens with an empty user password (a document that only restricts
// printing or copying), so an annotated copy of it can be written. A PDF
// that needs a password to be read is refused, never guessed at.
//
// Course PDFs come from anywhere: qpdf reads them from memory on a worker
// thread, warnings silenced, and any failure is a refusal, never a crash.
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFWriter.hh>

#include <exception>
#include <memory>
#include <string>

#include "app/command.h"

namespace velunara {
namespace {

Outcome cmd_pdf_dechiffrer(Context&, Bytes bytes) {
  try {
    QPDF pdf;
    pdf.setSuppressWarnings(true);
    pdf.processMemoryFile("document", reinterpret_cast<const char*>(bytes.data()), bytes.size(), "");
    if (!pdf.isEncrypted()) return reply_bytes(std::string(bytes.begin(), bytes.end()));
    QPDFWriter writer(pdf);
    writer.setOutputMemory();
    writer.setPreserveEncryption(false);
    writer.write();
    std::shared_ptr<Buffer> out = writer.getBufferSharedPointer();
    return reply_bytes(std::string(reinterpret_cast<const char*>(out->getBuffer()), out->getSize()));
  } catch (const QPDFExc& e) {
    if (e.getErrorCode() == qpdf_e_password) return fail("PDF protégé par un mot de passe");
    return fail(std::string("PDF illisible : ") + e.getMessageDetail());
  } catch (const std::exception& e) {
    return fail(std::string("PDF illisible : ") + e.what());
  }
}

}  // namespace

void register_pdf_commands(CommandTable& table) {
  table.add(command<Bytes>("pdf_dechiffrer", Runs::kTask, {"bytes"}, &cmd_pdf_dechiffrer));
}

}  // namespace velunara
