#pragma once
// Statement documents for the tests: camt.053 XML built from entry
// fragments, and ZIP archives of named files.

#include <zip.h>

#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "testing/temp_dir.hpp"

namespace moraven::statement_files::test {

// One camt.053 statement of `iban` with the given balances and entries.
inline std::string camt_statement(const std::string& iban, const std::string& inner) {
  return "<Stmt><Id>1</Id><Acct><Id><IBAN>" + iban + "</IBAN></Id></Acct>" + inner + "</Stmt>";
}

inline std::string camt_document(const std::string& statements) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<Document xmlns=\"urn:iso:std:iso:20022:tech:xsd:camt.053.001.08\"><BkToCstmrStmt>"
         "<GrpHdr><MsgId>M</MsgId></GrpHdr>" +
         statements + "</BkToCstmrStmt></Document>";
}

// A booked entry with one transaction of a named counterparty.
inline std::string camt_entry(const std::string& date, const std::string& amount, const std::string& sign,
                              const std::string& name, const std::string& remittance) {
  const bool received = sign == "CRDT";
  const std::string party = received ? "Dbtr" : "Cdtr";
  return "<Ntry><Amt Ccy=\"EUR\">" + amount + "</Amt><CdtDbtInd>" + sign +
         "</CdtDbtInd><Sts><Cd>BOOK</Cd></Sts><BookgDt><Dt>" + date + "</Dt></BookgDt><NtryDtls><TxDtls>" +
         "<RltdPties><" + party + "><Pty><Nm>" + name + "</Nm></Pty></" + party + "></RltdPties>" +
         "<RmtInf><Ustrd>" + remittance + "</Ustrd></RmtInf></TxDtls></NtryDtls></Ntry>";
}

// A ZIP archive of the files, written by libzip.
inline std::string zip_of(const std::vector<std::pair<std::string, std::string>>& files) {
  testing::TempDir dir;
  const std::string path = (dir.path() / "a.zip").string();
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!archive) return {};
  for (const auto& [name, bytes] : files) {
    if (name.ends_with('/')) {
      zip_dir_add(archive, name.c_str(), ZIP_FL_ENC_UTF_8);
      continue;
    }
    zip_source_t* source = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
    zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
  }
  zip_close(archive);
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

}  // namespace moraven::statement_files::test
