// PDF commands: what the page's PDF writer cannot do itself. Today one:
// `pdf_dechiffrer` answers a protected PDF's bytes without its encryption
// when it opens with an empty user password (a document that only restricts
// printing or copying), so an annotated copy of it can be written. A PDF
// that needs a password to be read is refused, never guessed at.
//
// Course PDFs come from anywhere: qpdf reads them from memory on a worker
// thread, warnings silenced, streams left encoded, under a budget of time
// and output (app/pdf.h), and any failure is a refusal, never a crash.
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <exception>
#include <stdexcept>
#include <string>

#include "app/command.h"
#include "app/pdf.h"

namespace velunara {
namespace {

// Where the writer's output goes: kept in memory, and the budget checked at
// every write. qpdf turns a failure inside a stream's copy into a warning and
// goes on, so the pipeline also remembers it and keeps refusing; the caller
// looks again once the writer is done.
class SortieBornee : public Pipeline {
 public:
  SortieBornee(size_t max, std::chrono::steady_clock::time_point fin)
      : Pipeline("sortie bornée", nullptr), max_(max), fin_(fin) {}

  void write(unsigned char const* data, size_t len) override {
    if (!depassement_ && len > max_ - octets_.size()) depassement_ = kPdfTropGros;
    if (!depassement_ && std::chrono::steady_clock::now() > fin_) depassement_ = kPdfTropLong;
    if (depassement_) throw std::runtime_error(depassement_);
    octets_.append(reinterpret_cast<const char*>(data), len);
  }
  void finish() override {}

  const char* depassement() const { return depassement_; }
  std::string& octets() { return octets_; }

 private:
  size_t max_;
  std::chrono::steady_clock::time_point fin_;
  const char* depassement_ = nullptr;
  std::string octets_;
};

Outcome cmd_pdf_dechiffrer(Context&, Bytes bytes) {
  auto clair = pdf_dechiffrer(bytes);
  if (!clair) return clair.failure();
  return reply_bytes(std::move(clair).value());
}

}  // namespace

Result<std::string> pdf_dechiffrer(std::span<const uint8_t> octets, const BudgetPdf& budget) {
  auto fin = std::chrono::steady_clock::now() + budget.temps;
  size_t max = octets.size() <= (SIZE_MAX - budget.marge) / std::max<size_t>(budget.facteur, 1)
                   ? octets.size() * budget.facteur + budget.marge
                   : SIZE_MAX;
  SortieBornee sortie(max, fin);
  try {
    QPDF pdf;
    pdf.setSuppressWarnings(true);
    pdf.processMemoryFile("document", reinterpret_cast<const char*>(octets.data()), octets.size(), "");
    if (!pdf.isEncrypted()) return std::string(octets.begin(), octets.end());
    QPDFWriter writer(pdf);
    writer.setOutputPipeline(&sortie);
    writer.setPreserveEncryption(false);
    // Decrypted, not decoded: each stream keeps its filters and bytes.
    writer.setStreamDataMode(qpdf_s_preserve);
    writer.write();
  } catch (const QPDFExc& e) {
    if (sortie.depassement()) return fail(std::string(kPdfIllisible) + sortie.depassement());
    if (e.getErrorCode() == qpdf_e_password) return fail(kPdfProtege);
    return fail(std::string(kPdfIllisible) + e.getMessageDetail());
  } catch (const std::exception& e) {
    if (sortie.depassement()) return fail(std::string(kPdfIllisible) + sortie.depassement());
    return fail(std::string(kPdfIllisible) + e.what());
  }
  if (sortie.depassement()) return fail(std::string(kPdfIllisible) + sortie.depassement());
  return std::move(sortie.octets());
}

void register_pdf_commands(CommandTable& table) {
  table.add(command<Bytes>("pdf_dechiffrer", Runs::kTask, {"bytes"}, &cmd_pdf_dechiffrer));
}

}  // namespace velunara
