// setupkit: the authoring tool for installers.
#include "tools/setupkit/setupkit.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <random>
#include <system_error>

#include "base/codepage.h"
#include "package/package_reader.h"
#include "package/packer.h"
#include "package/pe_resources.h"
#include "tools/setupkit/file_map.h"
#include "tools/setupkit/script_check.h"

namespace fs = std::filesystem;

namespace {
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

const char kUsage[] =
    "usage: setupkit COMMAND ...\n"
    "\n"
    "  setupkit pack PRODUCT_DIR --engine ENGINE.exe -o SETUP.exe [--codepage N] [--no-check]\n"
    "      check PRODUCT_DIR, pack it into a package and embed it in a copy of\n"
    "      ENGINE.exe as resource type 256, identifier 170; errors of the check\n"
    "      stop it unless --no-check\n"
    "  setupkit check PRODUCT_DIR|SETUP.exe|FILE [--codepage N]\n"
    "      load and expand the script for every language and bitness as the engine\n"
    "      does and report, as FILE:LINE:COLUMN: error|warning: text, what would\n"
    "      fail or behave unexpectedly at the customer's run; exit 1 on any error\n"
    "  setupkit plan PRODUCT_DIR|SETUP.exe|FILE [--lang en_US|zh_CN|zh_TW] [--os 32|64]\n"
    "               [--mode install|uninstall|repair|upgrade] [--json]\n"
    "      the steps a run would take, in order, with script line, description\n"
    "      and expanded attributes, for the main list and its finish list\n"
    "  setupkit package PRODUCT_DIR -o FILE [--codepage N]\n"
    "      write the bare package bytes\n"
    "  setupkit list SETUP.exe|FILE [--codepage N]\n"
    "      one line per file or empty folder: type, size, path\n"
    "  setupkit extract SETUP.exe|FILE -o DIR [--codepage N]\n"
    "      extract every file and empty folder below DIR as the engine does\n"
    "  setupkit reference [--xsd]\n"
    "      the action kinds and their attributes, in Markdown; with --xsd an XML\n"
    "      schema of the script for editors\n"
    "  setupkit --help | --version\n"
    "\n"
    "PRODUCT_DIR holds PackageFiles/SetupScript.xml and whatever else belongs at\n"
    "the package root. Names are stored in the ANSI code page of the machines\n"
    "that run the installer: --codepage N chooses it (936 Simplified Chinese,\n"
    "the default; 950 Traditional Chinese; 1252 Western; ...). list and extract\n"
    "read names with the same code page (on Windows: the system's).\n"
    "Exit code: 0 success, 1 failure, 2 usage error.\n";

int Usage(const std::string& problem) {
  std::cerr << "setupkit: " << problem << "\n(setupkit --help shows the usage)\n";
  return kExitUsage;
}

int Failed(const std::string& text) {
  std::cerr << "setupkit: " << text << "\n";
  return kExitFailed;
}

struct Options {
  std::string command;
  std::vector<std::string> operands;
  std::string output;
  std::string engine;
  std::uint32_t codePage = kPackDefaultCodePage;
  bool noCheck = false;
  bool json = false;
  bool xsd = false;
  CheckTarget target;
  PlanMode mode = PlanMode::kInstall;
};

bool ParseNumber(const std::string& text, std::uint32_t& value) {
  if (text.empty() || text.size() > 5) return false;
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + std::uint32_t(c - '0');
  }
  return value != 0;
}

fs::path PathOf(const std::string& utf8) { return fs::u8path(utf8); }

bool ReadWholeFile(const std::string& name, std::vector<std::uint8_t>& bytes, std::string& error) {
  std::ifstream in(PathOf(name), std::ios::binary | std::ios::ate);
  if (!in) return (error = name + ": cannot open", false);
  const std::streamoff size = in.tellg();
  if (size < 0) return (error = name + ": cannot read", false);
  bytes.resize(static_cast<std::size_t>(size));
  in.seekg(0);
  if (size && !in.read(reinterpret_cast<char*>(bytes.data()), size)) return (error = name + ": cannot read", false);
  return true;
}

bool WriteWholeFile(const std::string& name, const std::vector<std::uint8_t>& bytes, std::string& error) {
  std::ofstream out(PathOf(name), std::ios::binary | std::ios::trunc);
  if (out) out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (out) out.close();
  if (!out) {
    std::error_code ec;
    fs::remove(PathOf(name), ec);
    return (error = name + ": cannot write", false);
  }
  return true;
}

class StreamSink : public PackageSink {
 public:
  explicit StreamSink(std::ofstream& out) : out_(out) {}
  bool Write(const std::uint8_t* bytes, std::size_t size) override {
    out_.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(size));
    return static_cast<bool>(out_);
  }

 private:
  std::ofstream& out_;
};

// Refuses an output inside the product folder: it would pack itself.
bool OutputOutsideProduct(const std::string& product, const std::string& output, std::string& error) {
  std::error_code ec;
  const fs::path dir = fs::weakly_canonical(PathOf(product), ec);
  const fs::path file = fs::weakly_canonical(PathOf(output), ec);
  if (ec) return true;
  auto d = dir.begin(), f = file.begin();
  for (; d != dir.end() && f != file.end() && *d == *f; ++d, ++f) {
  }
  if (d == dir.end()) return (error = output + ": lies inside the product folder " + product, false);
  return true;
}

void ShowWarnings(const PackReport& report) {
  for (const std::string& warning : report.warnings) std::cerr << "setupkit: warning: " << warning << "\n";
}

std::string Summary(const PackReport& report) {
  return std::to_string(report.files) + " files, " + std::to_string(report.directories) + " folders, " +
         std::to_string(report.bytes) + " bytes of file data";
}

int Package(const Options& o) {
  if (o.operands.size() != 1 || o.output.empty()) return Usage("package needs PRODUCT_DIR and -o FILE");
  std::string error;
  if (!OutputOutsideProduct(o.operands[0], o.output, error)) return Failed(error);
  PackOptions options;
  options.codePage = o.codePage;
  PackReport report;
  std::vector<PackNode> top;
  if (!ScanProductFolder(PathOf(o.operands[0]), options, top, report)) return Failed(report.error);
  ShowWarnings(report);
  std::ofstream out(PathOf(o.output), std::ios::binary | std::ios::trunc);
  if (!out) return Failed(o.output + ": cannot create");
  StreamSink sink(out);
  bool ok = WritePackageTree(top, sink, &report.error);
  out.close();
  if (!ok || !out) {
    std::error_code ec;
    fs::remove(PathOf(o.output), ec);
    return Failed(report.error.empty() ? o.output + ": cannot write" : report.error);
  }
  std::cout << "wrote " << o.output << ": " << Summary(report) << ", names in code page " << o.codePage << "\n";
  return kExitOk;
}

int Pack(const Options& o) {
  if (o.operands.size() != 1 || o.output.empty() || o.engine.empty()) {
    return Usage("pack needs PRODUCT_DIR, --engine ENGINE.exe and -o SETUP.exe");
  }
  std::string error;
  if (!OutputOutsideProduct(o.operands[0], o.output, error)) return Failed(error);
  if (!o.noCheck) {
    CheckOptions options;
    options.codePage = o.codePage;
    std::size_t errors = 0;
    for (const Diagnostic& d : CheckProduct(PathOf(o.operands[0]), options)) {
      std::cerr << FormatDiagnostic(d) << "\n";
      if (d.error) ++errors;
    }
    if (errors) {
      return Failed("the check found " + std::to_string(errors) + (errors == 1 ? " error" : " errors") +
                    "; nothing written (--no-check packs anyway)");
    }
  }
  std::vector<std::uint8_t> engine;
  if (!ReadWholeFile(o.engine, engine, error)) return Failed(error);
  if (!LooksLikePeImage(engine)) return Failed(o.engine + ": not a Windows program file");
  PackOptions options;
  options.codePage = o.codePage;
  PackReport report;
  VectorSink sink;
  if (!PackProductFolder(PathOf(o.operands[0]), options, sink, report)) return Failed(report.error);
  ShowWarnings(report);
  std::vector<std::uint8_t> setup;
  EmbedReport embed;
  if (!EmbedResource(engine, kPackageResourceType, kPackageResourceId, sink.Bytes().data(), sink.Bytes().size(), setup,
                     embed, error)) {
    return Failed(o.engine + ": " + error);
  }
  if (!WriteWholeFile(o.output, setup, error)) return Failed(error);
  if (embed.signatureRemoved) {
    std::cout << "note: " << o.engine << " was signed; the signature no longer matches and was removed from "
              << o.output << " (sign it again)\n";
  }
  std::cout << "wrote " << o.output << " (" << (embed.pe32Plus ? "PE32+" : "PE32") << "): " << Summary(report)
            << ", names in code page " << o.codePage << ", package of " << sink.Bytes().size()
            << " bytes as resource 256/170" << (embed.replaced ? " (replacing the engine's)" : "") << "\n";
  return kExitOk;
}

// The package bytes of a package file or of an installer: the file itself
// (mapped), or the resource copied out of the program file.
struct PackageBytes {
  FileMap file;
  std::vector<std::uint8_t> resource;
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
};

// A program file is one with PE headers that carries the package resource;
// anything else that ends with the package trailer is a bare package, also
// when its first stored file is a program itself.
bool LoadPackage(const std::string& name, PackageBytes& bytes, std::string& error) {
  if (!bytes.file.Open(name, error)) return false;
  bytes.data = bytes.file.Data();
  bytes.size = bytes.file.Size();
  if (bytes.size >= 2 && bytes.data[0] == 'M' && bytes.data[1] == 'Z') {
    const std::vector<std::uint8_t> image(bytes.data, bytes.data + bytes.size);
    std::string programError;  // no PE headers, a bad resource tree, or no package resource
    if (FindResourceData(image, kPackageResourceType, kPackageResourceId, bytes.resource, programError)) {
      bytes.data = bytes.resource.data();
      bytes.size = bytes.resource.size();
    } else if (!EndsWithPackageTrailer(bytes.data, bytes.size)) {
      return (error = name + ": " + programError, false);
    }
  }
  if (bytes.size == 0) return (error = name + ": empty", false);
  return true;
}

std::string Malformed(const std::string& name, const PackageFault& fault) {
  return name + ": malformed package at offset " + std::to_string(fault.offset) + ": " + fault.what;
}

int List(const Options& o) {
  if (o.operands.size() != 1 || !o.output.empty()) return Usage("list needs exactly one SETUP.exe or package file");
  PackageBytes bytes;
  std::string error;
  if (!LoadPackage(o.operands[0], bytes, error)) return Failed(error);
  PackageReader reader;
  reader.Attach(bytes.data, bytes.size);
  PackageEntryList list;
  if (!reader.ReadFileList(list)) return Failed(Malformed(o.operands[0], reader.LastFault()));
  for (const PackageEntry& entry : list) {
    std::cout << (entry.IsDirectory() ? "dir " : "file") << ' ' << entry.size << ' '
              << FromWide(entry.path, kCodePageUtf8) << '\n';
  }
  return kExitOk;
}

int Extract(const Options& o) {
  if (o.operands.size() != 1 || o.output.empty()) return Usage("extract needs SETUP.exe or a package file and -o DIR");
  PackageBytes bytes;
  std::string error;
  if (!LoadPackage(o.operands[0], bytes, error)) return Failed(error);
  PackageReader reader;
  reader.Attach(bytes.data, bytes.size);
  PackageEntryList list;
  if (!reader.ReadFileList(list)) return Failed(Malformed(o.operands[0], reader.LastFault()));
  std::error_code ec;
  fs::create_directories(PathOf(o.output), ec);
  const fs::path target = fs::absolute(PathOf(o.output), ec);
  if (ec || !fs::is_directory(target, ec)) return Failed(o.output + ": cannot create the folder");
  const std::u16string text = target.u16string();
  WStr dir(text.begin(), text.end());
  if (dir.back() != WChar(fs::path::preferred_separator)) dir += WChar(fs::path::preferred_separator);
  if (!reader.ExtractAll(list, dir)) return Failed(Malformed(o.operands[0], reader.LastFault()));
  std::cout << "extracted " << list.size() << " entries into " << o.output << "\n";
  return kExitOk;
}
// A product folder to check: the folder given, or the package of an
// installer or package file extracted into a temporary folder.
class ProductFolder {
 public:
  ~ProductFolder() {
    std::error_code ec;
    if (!temporary_.empty()) fs::remove_all(temporary_, ec);
  }
  bool Open(const std::string& operand, std::string& error) {
    std::error_code ec;
    if (fs::is_directory(PathOf(operand), ec)) {
      path_ = PathOf(operand);
      return true;
    }
    PackageBytes bytes;
    if (!LoadPackage(operand, bytes, error)) return false;
    PackageReader reader;
    reader.Attach(bytes.data, bytes.size);
    PackageEntryList list;
    if (!reader.ReadFileList(list)) return (error = Malformed(operand, reader.LastFault()), false);
    for (unsigned n = 0; n < 1000 && temporary_.empty(); ++n) {
      const fs::path candidate = fs::temp_directory_path(ec) / ("setupkit-" + std::to_string(std::random_device()()));
      if (!ec && fs::create_directory(candidate, ec) && !ec) temporary_ = candidate;
    }
    if (temporary_.empty()) return (error = "cannot create a temporary folder", false);
    const std::u16string text = temporary_.u16string();
    WStr dir(text.begin(), text.end());
    dir += WChar(fs::path::preferred_separator);
    if (!reader.ExtractAll(list, dir)) return (error = Malformed(operand, reader.LastFault()), false);
    path_ = temporary_;
    return true;
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
  fs::path temporary_;
};

int Check(const Options& o) {
  if (o.operands.size() != 1 || !o.output.empty()) return Usage("check needs exactly one PRODUCT_DIR, SETUP.exe or package file");
  ProductFolder product;
  std::string error;
  if (!product.Open(o.operands[0], error)) return Failed(error);
  CheckOptions options;
  options.codePage = o.codePage;
  std::size_t errors = 0, warnings = 0;
  for (const Diagnostic& d : CheckProduct(product.path(), options)) {
    std::cout << FormatDiagnostic(d) << "\n";
    ++(d.error ? errors : warnings);
  }
  std::cout << errors << (errors == 1 ? " error, " : " errors, ") << warnings
            << (warnings == 1 ? " warning\n" : " warnings\n");
  return errors ? kExitFailed : kExitOk;
}

int PlanCommand(const Options& o) {
  if (o.operands.size() != 1 || !o.output.empty()) return Usage("plan needs exactly one PRODUCT_DIR, SETUP.exe or package file");
  ProductFolder product;
  std::string error;
  if (!product.Open(o.operands[0], error)) return Failed(error);
  const Plan plan = MakePlan(product.path(), o.target, o.mode);
  std::cout << (o.json ? PlanJson(plan) : PlanText(plan));
  return plan.problem.empty() ? kExitOk : kExitFailed;
}
}  // namespace

int RunSetupKit(const std::vector<std::string>& args) {
  Options o;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&](std::string& into) {
      if (i + 1 >= args.size()) return false;
      into = args[++i];
      return true;
    };
    if (a == "--help" || a == "-h") {
      std::cout << kUsage;
      return kExitOk;
    } else if (a == "--version") {
      std::cout << "setupkit " << SETUPKIT_VERSION << "\n";
      return kExitOk;
    } else if (a == "-o" || a == "--output") {
      if (!value(o.output)) return Usage(a + " needs a value");
    } else if (a == "--engine") {
      if (!value(o.engine)) return Usage(a + " needs a value");
    } else if (a == "--no-check") {
      o.noCheck = true;
    } else if (a == "--json") {
      o.json = true;
    } else if (a == "--xsd") {
      o.xsd = true;
    } else if (a == "--lang") {
      std::string text;
      if (!value(text) || (o.target.language = LanguageOfName(text)) < 0) return Usage("--lang needs en_US, zh_CN or zh_TW");
    } else if (a == "--os") {
      std::string text;
      if (!value(text) || (text != "32" && text != "64")) return Usage("--os needs 32 or 64");
      o.target.os64 = text == "64";
    } else if (a == "--mode") {
      std::string text;
      if (!value(text) || !PlanModeOfName(text, &o.mode)) return Usage("--mode needs install, uninstall, repair or upgrade");
    } else if (a == "--codepage") {
      std::string text;
      if (!value(text) || !ParseNumber(text, o.codePage)) return Usage("--codepage needs a code page number");
    } else if (a.size() > 1 && a[0] == '-') {
      return Usage("unknown option " + a);
    } else if (o.command.empty()) {
      o.command = a;
    } else {
      o.operands.push_back(a);
    }
  }
  if (o.command.empty()) return Usage("no command given");
  if (o.command != "pack" && !o.engine.empty()) return Usage("--engine belongs to pack");
  if (o.command != "pack" && o.noCheck) return Usage("--no-check belongs to pack");
  if (o.command != "plan" && (o.json || std::find(args.begin(), args.end(), "--lang") != args.end() ||
                              std::find(args.begin(), args.end(), "--os") != args.end() ||
                              std::find(args.begin(), args.end(), "--mode") != args.end())) {
    return Usage("--lang, --os, --mode and --json belong to plan");
  }
  // list and extract read names in the chosen code page where the host lets
  // us choose; on Windows the system's ANSI code page decides, as for the engine.
  SetSystemAnsiCodePage(o.codePage);
  std::string probe;
  if (!MultiByteFromWide(WS("a"), o.codePage, probe)) return Failed("code page " + std::to_string(o.codePage) + " is not available");
  if (o.command == "pack") return Pack(o);
  if (o.command == "package") return Package(o);
  if (o.command == "list") return List(o);
  if (o.command == "extract") return Extract(o);
  if (o.command == "check") return Check(o);
  if (o.command == "plan") return PlanCommand(o);
  if (o.command == "reference") {
    if (!o.operands.empty()) return Usage("reference takes no operands");
    std::cout << (o.xsd ? ScriptSchema() : ActionKindsReference());
    return kExitOk;
  }
  return Usage("unknown command " + o.command);
}
