// pdf_dechiffrer on PDFs made here: a protected one whose page holds deflate
// nested in deflate (a few kilobytes standing for tens of megabytes), one
// that needs a password, an unprotected one, garbage, and the budget.
#include <gtest/gtest.h>

#include <qpdf/Buffer.hh>
#include <qpdf/Pl_Buffer.hh>
#include <qpdf/Pl_Flate.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <memory>
#include <string>

#include "app/pdf.h"

namespace velunara {
namespace {

std::string deflate(const std::string& in) {
  Pl_Buffer buffer("compresse");
  Pl_Flate flate("flate", &buffer, Pl_Flate::a_deflate);
  flate.write(reinterpret_cast<const unsigned char*>(in.data()), in.size());
  flate.finish();
  std::unique_ptr<Buffer> out(buffer.getBuffer());
  return std::string(reinterpret_cast<const char*>(out->getBuffer()), out->getSize());
}

std::span<const uint8_t> octets(const std::string& s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

// A one-page PDF whose content stream is `brut` under `filtres`, written
// protected (empty user password unless `utilisateur` is given) or not.
std::string fabriquer(const std::string& brut, const std::string& filtres, bool protege,
                      const char* utilisateur = "") {
  QPDF pdf;
  pdf.emptyPDF();
  auto contenu = QPDFObjectHandle::newStream(&pdf, brut);
  contenu.getDict().replaceKey("/Filter", QPDFObjectHandle::parse(filtres));
  auto page = pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 612 792] >>"));
  page.replaceKey("/Contents", contenu);
  QPDFPageDocumentHelper(pdf).addPage(QPDFPageObjectHelper(page), false);
  QPDFWriter writer(pdf);
  writer.setOutputMemory();
  writer.setStreamDataMode(qpdf_s_preserve);
  if (protege) {
    writer.setR6EncryptionParameters(utilisateur, "proprietaire", true, false, true, true, true, false, qpdf_r3p_none,
                                     true);
  }
  writer.write();
  std::shared_ptr<Buffer> out = writer.getBufferSharedPointer();
  return std::string(reinterpret_cast<const char*>(out->getBuffer()), out->getSize());
}

// The first page's content stream as stored, and its filters.
std::pair<std::string, std::string> contenu_de(const std::string& fichier) {
  QPDF pdf;
  pdf.setSuppressWarnings(true);
  pdf.processMemoryFile("lu", fichier.data(), fichier.size());
  EXPECT_FALSE(pdf.isEncrypted());
  auto page = QPDFPageDocumentHelper(pdf).getAllPages().at(0);
  auto contenu = page.getObjectHandle().getKey("/Contents");
  std::shared_ptr<Buffer> brut = contenu.getRawStreamData();
  return {std::string(reinterpret_cast<const char*>(brut->getBuffer()), brut->getSize()),
          contenu.getDict().getKey("/Filter").unparse()};
}

TEST(PdfDechiffrer, NestedDeflatesAreDecryptedWithoutBeingDecoded) {
  // 64 MiB of zeros under two deflates: a few hundred bytes.
  std::string brut = deflate(deflate(std::string(size_t{64} << 20, '\0')));
  ASSERT_LT(brut.size(), 4096u);
  std::string fichier = fabriquer(brut, "[/FlateDecode /FlateDecode]", true);
  ASSERT_LT(fichier.size(), 16384u);

  auto clair = pdf_dechiffrer(octets(fichier));
  ASSERT_TRUE(clair) << clair.error();
  EXPECT_LT(clair->size(), 16384u);
  auto [donnees, filtres] = contenu_de(*clair);
  EXPECT_EQ(filtres, "[ /FlateDecode /FlateDecode ]");
  EXPECT_EQ(donnees, brut);
}

TEST(PdfDechiffrer, RefusesPastItsBudgetAndWhatItCannotRead) {
  std::string fichier = fabriquer(deflate("BT ET"), "/FlateDecode", true);
  struct Cas {
    const char* nom;
    std::string entree;
    BudgetPdf budget;
    std::string attendu;
  } cas[] = {
      {"no time", fichier, BudgetPdf{std::chrono::milliseconds(-1)}, std::string(kPdfIllisible) + kPdfTropLong},
      {"no room", fichier, BudgetPdf{std::chrono::milliseconds(15'000), 0, 100},
       std::string(kPdfIllisible) + kPdfTropGros},
      {"password", fabriquer(deflate("BT ET"), "/FlateDecode", true, "secret"), BudgetPdf{}, kPdfProtege},
      {"garbage", "pas un PDF du tout", BudgetPdf{}, kPdfIllisible},
  };
  for (const auto& c : cas) {
    auto r = pdf_dechiffrer(octets(c.entree), c.budget);
    ASSERT_FALSE(r) << c.nom;
    EXPECT_EQ(r.error().substr(0, c.attendu.size()), c.attendu) << c.nom << ": " << r.error();
  }
  // Within the budget the same file is decrypted; an unprotected one comes
  // back as it is.
  auto clair = pdf_dechiffrer(octets(fichier));
  ASSERT_TRUE(clair) << clair.error();
  EXPECT_EQ(contenu_de(*clair).first, deflate("BT ET"));
  std::string ouvert = fabriquer("BT ET", "null", false);
  EXPECT_EQ(pdf_dechiffrer(octets(ouvert)).value(), ouvert);
}

}  // namespace
}  // namespace velunara
