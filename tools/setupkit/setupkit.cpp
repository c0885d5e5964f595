// setupkit: the authoring tool for installers.
#include "tools/setupkit/setupkit.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <random>
#include <system_error>

#include "base/codepage.h"
#include "base/sha256.h"
#include "package/package_checksum.h"
#include "package/package_reader.h"
#include "package/packer.h"
#include "package/pe_resources.h"
#include "package/pe_signature.h"
#include "tools/setupkit/file_map.h"
#include "tools/setupkit/product_identity.h"
#include "tools/setupkit/script_check.h"
#include "tools/setupkit/script_plan.h"
#include "tools/setupkit/script_reference.h"
#include "tools/setupkit/system_tools.h"
#include "tools/setupkit/winget_manifest.h"
#include "tools/setupkit/trial.h"

namespace fs = std::filesystem;

namespace {
// The only exit codes the command functions here return; RunSetupKit passes their results up
// unchanged, matching the last line of the usage text.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// Printed whole on stdout by --help or -h. Misuse of the command line prints only a one-line
// pointer to it on stderr, through Usage.
const char kUsage[] =
    "usage: setupkit COMMAND ...\n"
    "\n"
    "  setupkit pack PRODUCT_DIR --engine ENGINE.exe -o SETUP.exe [--codepage N] [--no-check]\n"
    "               [--icon FILE.ico] [--sign-pkcs12 FILE.p12 [--password-file FILE] [--timestamp URL]]\n"
    "      check PRODUCT_DIR, pack it into a package and embed it in a copy of\n"
    "      ENGINE.exe as resource type 256, identifier 170; errors of the check\n"
    "      stop it unless --no-check. The installer's version resource (what\n"
    "      Windows shows as its name, publisher and version) is made from the\n"
    "      script's ProductName, Publisher, Version and optional Copyright, one\n"
    "      table per language of the script's texts; --icon replaces the\n"
    "      engine's icon with the images of FILE.ico. With --sign-pkcs12 the\n"
    "      installer is signed with Authenticode (by /usr/bin/osslsigncode)\n"
    "      with the key and certificates of FILE.p12, whose password is the\n"
    "      first line of the --password-file; --timestamp adds the time from\n"
    "      that RFC 3161 server.\n"
    "      SETUP.exe is replaced only when everything succeeded\n"
    "  setupkit verify SETUP.exe [--ca CA.pem] [--signer-sha256 HEX]\n"
    "      check the Authenticode signature (its chain must lead to a root in\n"
    "      CA.pem, by default to the system's; nothing may follow it in the file;\n"
    "      with --signer-sha256 the signer's certificate must have that SHA-256\n"
    "      fingerprint) and that the embedded package is intact as the engine\n"
    "      reads it; one line \"ok\" naming the signer and exit 0 when all hold\n"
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
    "      one line per file or empty folder: type, size, path; on stderr the\n"
    "      installer's identity (product name, company, version, description)\n"
    "  setupkit extract SETUP.exe|FILE -o DIR [--codepage N]\n"
    "      extract every file and empty folder below DIR as the engine does\n"
    "  setupkit winget SETUP.exe --id PUBLISHER.PACKAGE --url https://... [--license TEXT]\n"
    "                 [--description TEXT]\n"
    "      a winget manifest of the installer (one singleton file, manifest\n"
    "      version 1.6.0) on stdout: the script's ProductName, Publisher, Version\n"
    "      and ProductCode in English, the installer's SHA-256, its switches\n"
    "      (Silent /QUIET, SilentWithProgress /PASSIVE, Log /LOG=\"<LOGPATH>\",\n"
    "      InstallLocation /DIR=\"<INSTALLPATH>\") and exit codes; License\n"
    "      \"Proprietary\" and ShortDescription the product name unless given.\n"
    "      --id is winget's PackageIdentifier (2 to 8 parts joined by \".\"),\n"
    "      --url the https address winget downloads SETUP.exe from\n"
    "  setupkit trial SETUP.exe [--engine 64|32]\n"
    "      (Linux, with Wine) install SETUP.exe with /QUIET /LOG in a throwaway\n"
    "      Wine prefix that has no drive or link into your files, then run its\n"
    "      uninstaller (the uninstall entry's QuietUninstallString or\n"
    "      UninstallString, else SETUP.exe /UNINSTALL /QUIET); print both exit\n"
    "      codes and logged steps, what the install changed outside the product's\n"
    "      folder and uninstall key, and the files and registry entries the\n"
    "      uninstall left; exit 1 when a run failed or something was left, 2\n"
    "      when Wine is missing. Only the 64-bit engine (wine64) for now\n"
    "  setupkit reference [--xsd | --all | --guide]\n"
    "      the action kinds and their attributes, in Markdown; with --xsd an XML\n"
    "      schema of the script for editors; with --all the whole script reference;\n"
    "      with --guide the author's guide (recipes and answers)\n"
    "  setupkit --help | --version\n"
    "\n"
    "PRODUCT_DIR holds PackageFiles/SetupScript.xml and whatever else belongs at\n"
    "the package root. Names are stored in the ANSI code page of the machines\n"
    "that run the installer: --codepage N chooses it (936 Simplified Chinese,\n"
    "the default; 950 Traditional Chinese; 1252 Western; ...). list and extract\n"
    "read names with the same code page (on Windows: the system's).\n"
    "Exit code: 0 success, 1 failure, 2 usage error.\n";

// Reports a command-line mistake on stderr and yields exit code 2. Callers return its result at
// once, so parsing and checking stop at the first problem found.
int Usage(const std::string& problem) {
  std::cerr << "setupkit: " << problem << "\n(setupkit --help shows the usage)\n";
  return kExitUsage;
}

// A failure of the work itself, as opposed to the command line: one line on stderr and exit code
// 1.
int Failed(const std::string& text) {
  std::cerr << "setupkit: " << text << "\n";
  return kExitFailed;
}

// Everything the command line set, filled by one pass in RunSetupKit. Options are accepted in any
// order during that pass. Whether an option belongs to the chosen command is checked only
// afterwards, so an option given to the wrong command is refused rather than silently ignored.
struct Options {
  std::string command;
  std::vector<std::string> operands;
  std::string output;
  std::string engine;
  std::string icon;  // pack
  std::string signPkcs12, passwordFile, timestampUrl;  // pack
  std::string caFile, signerSha256;                   // verify
  std::string id, url, license, description;          // winget
  bool licenseGiven = false, descriptionGiven = false;  // winget
  // Used by pack, package, list, extract and check for stored names. RunSetupKit also sets it as
  // the host's ANSI code page and probes it before any command runs.
  std::uint32_t codePage = kPackDefaultCodePage;
  bool noCheck = false;
  bool json = false;
  bool xsd = false;
  bool all = false;    // reference
  bool guide = false;  // reference
  // The language and bitness that plan expands for; --lang and --os fill its fields.
  CheckTarget target;
  PlanMode mode = PlanMode::kInstall;
};

// Accepts 1 to 5 decimal digits only, so the largest value is 99999 and 32 bits cannot overflow.
// Signs, spaces and zero are refused. Example: "936" accumulates 9, 93, 936 and succeeds; "00000"
// parses to 0 and fails the final test.
bool ParseNumber(const std::string& text, std::uint32_t& value) {
  if (text.empty() || text.size() > 5) return false;
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + std::uint32_t(c - '0');
  }
  return value != 0;
}

// Command-line text is taken as UTF-8; u8path converts it so non-ASCII product and output names
// reach the file system intact.
fs::path PathOf(const std::string& utf8) { return fs::u8path(utf8); }

// A SHA-256 fingerprint as 64 hexadecimal digits, in either case, with or
// without colons between the pairs; `upper` gets the digits in upper case.
bool ParseFingerprint(const std::string& text, std::string& upper) {
  // The result is rebuilt from scratch, so a refused text leaves it partly filled; the caller
  // treats false as a usage error and never uses it.
  upper.clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // A colon is skipped only at index 2, 5, 8 and so on, which is where a fully colon-separated
    // fingerprint has one, and never as the last character. A colon anywhere else fails the hex
    // test. The full colon form is 95 characters: 64 digits and 31 colons.
    if (c == ':' && i % 3 == 2 && i + 1 < text.size()) continue;
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  // Exactly 64 digits, one pair per byte of a SHA-256 digest. Verify compares this upper-case
  // text, as it stands, with the signer's fingerprint text.
  return upper.size() == 64;
}

bool ReadWholeFile(const std::string& name, std::vector<std::uint8_t>& bytes, std::string& error) {
  // The stream opens at the end, so tellg gives the file's size without a separate query. A
  // negative answer means the size could not be learned.
  std::ifstream in(PathOf(name), std::ios::binary | std::ios::ate);
  // The comma expression sets the message and returns false in one statement; the same pattern
  // recurs throughout the file.
  if (!in) return (error = name + ": cannot open", false);
  const std::streamoff size = in.tellg();
  if (size < 0) return (error = name + ": cannot read", false);
  bytes.resize(static_cast<std::size_t>(size));
  in.seekg(0);
  // An empty file skips the read and succeeds with an empty vector.
  if (size && !in.read(reinterpret_cast<char*>(bytes.data()), size)) return (error = name + ": cannot read", false);
  return true;
}

// Adapts an output file stream to the packer's PackageSink. Each Write reports the stream's state,
// so once a write fails, that Write and all later ones return false.
class StreamSink : public PackageSink {
 public:
  explicit StreamSink(std::ofstream& out) : out_(out) {}
  bool Write(const std::uint8_t* bytes, std::size_t size) override {
    out_.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(size));
    return static_cast<bool>(out_);
  }

 private:
  // Only a reference: the stream must outlive the sink, as it does in Package.
  std::ofstream& out_;
};

// Refuses an output inside the product folder: it would pack itself.
bool OutputOutsideProduct(const std::string& product, const std::string& output, std::string& error) {
  // The first call's error code is overwritten by the second, so ec here reflects only resolving
  // the output path.
  std::error_code ec;
  const fs::path dir = fs::weakly_canonical(PathOf(product), ec);
  const fs::path file = fs::weakly_canonical(PathOf(output), ec);
  // When the output path cannot be resolved, this check lets it through.
  if (ec) return true;
  // Both paths are walked component by component while they agree. Reaching the end of the product
  // path means the output is the folder itself or lies below it. Example: product /work/app and
  // output /work/app/out/setup.exe agree on the root, work and app, so the output is refused.
  // /work/application/setup.exe differs at the third component and passes.
  auto d = dir.begin(), f = file.begin();
  for (; d != dir.end() && f != file.end() && *d == *f; ++d, ++f) {
  }
  if (d == dir.end()) return (error = output + ": lies inside the product folder " + product, false);
  return true;
}

// The packer's warnings go to stderr, so a successful run still shows them even when stdout is
// captured.
void ShowWarnings(const PackReport& report) {
  for (const std::string& warning : report.warnings) std::cerr << "setupkit: warning: " << warning << "\n";
}

// The counts line shared by pack and package, e.g. "12 files, 3 folders, 40960 bytes of file
// data".
std::string Summary(const PackReport& report) {
  return std::to_string(report.files) + " files, " + std::to_string(report.directories) + " folders, " +
         std::to_string(report.bytes) + " bytes of file data";
}

// Writes the bare package without running the script check. Unlike pack, this writes straight into
// the output file instead of into a file beside it.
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
  // Truncation destroys any previous file of that name before packing starts. A later failure
  // removes the output rather than leaving a half-written package.
  std::ofstream out(PathOf(o.output), std::ios::binary | std::ios::trunc);
  if (!out) return Failed(o.output + ": cannot create");
  StreamSink sink(out);
  bool ok = WritePackageTree(top, sink, &report.error);
  // The stream is closed before its state is tested, so a failure while flushing the last buffered
  // bytes is caught as well.
  out.close();
  if (!ok || !out) {
    std::error_code ec;
    fs::remove(PathOf(o.output), ec);
    // The packer's own message is preferred; the generic text covers a stream that failed without
    // one.
    return Failed(report.error.empty() ? o.output + ": cannot write" : report.error);
  }
  std::cout << "wrote " << o.output << ": " << Summary(report) << ", names in code page " << o.codePage << "\n";
  return kExitOk;
}

// The installer is written to a new file beside the target and takes the
// target's name only when it is complete (and signed, when asked): a
// failure leaves no partial installer behind.
class FileImageOutput : public ImageOutput {
 public:
  // A 1 MiB full buffer for the installer's many small writes. setvbuf must come before any I/O on
  // the stream, which holds here because the file has just been created.
  explicit FileImageOutput(std::FILE* file) : file_(file) {
    buffer_.reset(new char[kBuffer]);
    std::setvbuf(file_, buffer_.get(), _IOFBF, kBuffer);
  }
  // Close runs in the destructor body, before buffer_ is destroyed, so the stream never outlives
  // the buffer it writes through.
  ~FileImageOutput() override { Close(); }
  bool Write(const std::uint8_t* bytes, std::size_t size) override {
    return std::fwrite(bytes, 1, size, file_) == size;
  }
  bool Overwrite(std::uint64_t offset, const std::uint8_t* bytes, std::size_t size) override {
    // fseek takes a long, which is 32 bits on some platforms, so offsets above 2^31 − 1 are
    // refused instead of being truncated.
    return offset <= 0x7FFFFFFF && std::fseek(file_, static_cast<long>(offset), SEEK_SET) == 0 &&
           std::fwrite(bytes, 1, size, file_) == size;
  }
  // Safe to call more than once. Pack calls it directly to learn whether the final flush
  // succeeded, and the destructor's later call then does nothing.
  bool Close() {
    if (!file_) return true;
    const bool ok = std::fclose(file_) == 0;
    file_ = nullptr;
    return ok;
  }

 private:
  static constexpr std::size_t kBuffer = 1 << 20;
  std::FILE* file_;
  std::unique_ptr<char[]> buffer_;
};

// A file, or a folder, beside `target` that is deleted unless moved.
class FileBeside {
 public:
  // remove_all handles both kinds, a lone file or a folder with its contents. An empty path means
  // the object was moved away, or nothing was ever made.
  ~FileBeside() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  // Makes a new file; the open file or null.
  std::FILE* Create(const fs::path& target, const char* purpose) {
    std::FILE* file = nullptr;
    MakeNew(target, purpose, [&file](const fs::path& candidate) { return (file = CreateNewFile(candidate)) != nullptr; });
    return file;
  }
  // Makes a new folder.
  bool CreateFolder(const fs::path& target, const char* purpose) {
    return MakeNew(target, purpose, [](const fs::path& candidate) {
      std::error_code ec;
      return fs::create_directory(candidate, ec) && !ec;
    });
  }
  const fs::path& path() const { return path_; }
  // Renames it over `target`.
  bool MoveTo(const fs::path& target) {
    std::error_code ec;
    fs::rename(path_, target, ec);
    if (ec) return false;
    path_.clear();
    return true;
  }

 private:
  // Tries names "TARGET.PURPOSE-N" until `make` makes one that did not exist.
  template <typename Make>
  bool MakeNew(const fs::path& target, const char* purpose, Make make) {
    // Names take the form "TARGET.PURPOSE-N" with N below 100000000, for example
    // "setup.exe.partial-48213377". They sit in the target's own folder, so the final rename stays
    // within one directory.
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
      const fs::path candidate = target.parent_path() / (target.filename().u8string() + "." + purpose + "-" +
                                                         std::to_string(random() % 100000000));
      if (make(candidate)) {
        path_ = candidate;
        return true;
      }
    }
    // After 100 refused names it gives up. path_ stays empty, so nothing is deleted later.
    return false;
  }

  fs::path path_;
};

// Both signing and verifying run the program at this fixed path.
constexpr char kOsslsigncode[] = "/usr/bin/osslsigncode";

// What osslsigncode says about a failure: its lines without the generic
// ones and OpenSSL's error stack, joined.
std::string ToolComplaint(const std::string& output) {
  // Splits the output into lines and trims trailing CR and spaces. It drops empty lines, a bare
  // "Failed" and OpenSSL stack lines containing ":error:", then joins the rest with "; ". Example:
  // "A\nFailed\nB\n" gives "A; B".
  std::string said;
  std::size_t begin = 0;
  while (begin < output.size()) {
    std::size_t end = output.find('\n', begin);
    if (end == std::string::npos) end = output.size();
    std::string line = output.substr(begin, end - begin);
    begin = end + 1;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (line.empty() || line == "Failed" || line.find(":error:") != std::string::npos) continue;
    said += (said.empty() ? "" : "; ") + line;
    // Stops once the text exceeds 300 characters; the line that crosses the limit is kept whole.
    if (said.size() > 300) break;
  }
  return said.empty() ? "no reason given" : said;
}

// Writes the first line of the file `name` (without its line end) to the
// new file `copy`, which only its owner can read. osslsigncode takes a
// whole file as the password, so it is given this copy.
bool CopyFirstLine(const std::string& name, const fs::path& copy, std::string& error) {
  // The whole password file is read, but only its first line is kept.
  std::vector<std::uint8_t> bytes;
  if (!ReadWholeFile(name, bytes, error)) return false;
  std::size_t end = 0;
  while (end < bytes.size() && bytes[end] != '\n') ++end;
  // Only one CR before the LF is removed. Example: "secret\r\nnext" copies 6 bytes; a file whose
  // first byte is '\n' gives an empty password file.
  if (end > 0 && bytes[end - 1] == '\r') --end;
  std::FILE* file = CreateNewFile(copy);
  if (!file) return (error = "cannot make a file for the password", false);
  std::error_code ec;
  // Access is narrowed to the owner before any password byte is written. If that fails, nothing is
  // written.
  fs::permissions(copy, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace, ec);
  const bool written = !ec && std::fwrite(bytes.data(), 1, end, file) == end;
  const bool closed = std::fclose(file) == 0;
  // Overwrites the in-memory copy of the file, password included, before the vector is freed.
  std::fill(bytes.begin(), bytes.end(), std::uint8_t(0));
  if (!written || !closed) return (error = "cannot write the password for osslsigncode", false);
  return true;
}

// Signs `unsignedFile` into `signedFile` with Authenticode; the password's
// copy is made beside `signedFile`.
bool Sign(const Options& o, const fs::path& unsignedFile, const fs::path& signedFile, std::string& error) {
  // The argument order is fixed: the key file first, then the optional password and timestamp,
  // then the input and output.
  std::vector<std::string> args = {"sign", "-pkcs12", o.signPkcs12};
  // The password travels through a file, never on a command line others can read.
  if (!o.passwordFile.empty()) {
    // The copy lands in the folder of signedFile. In Pack that is the private signing folder,
    // which its FileBeside deletes together with the copy.
    const fs::path password = signedFile.parent_path() / "password";
    if (!CopyFirstLine(o.passwordFile, password, error)) return false;
    args.insert(args.end(), {"-readpass", password.u8string()});
  }
  if (!o.timestampUrl.empty()) args.insert(args.end(), {"-ts", o.timestampUrl});
  args.insert(args.end(), {"-in", unsignedFile.u8string(), "-out", signedFile.u8string()});
  std::string output;
  int exitCode = 0;
  // When the program could not be run at all, RunProgram's output text is reported as the reason.
  if (!RunProgram(kOsslsigncode, args, output, exitCode)) return (error = output, false);
  if (exitCode != 0) return (error = ToolComplaint(output), false);
  return true;
}

// What pack put in place of the engine's identity.
struct Identity {
  // Pack prints this after its summary line. It can hold a "kept" note even when no resource was
  // replaced.
  std::string said;  // one line for the summary; empty when nothing changed
  // Set when replacing resources broke an engine signature; Pack merges it with WriteInstaller's
  // own report.
  bool signatureRemoved = false;
};

// Puts the product's version resource and, with --icon, its icon in place
// of the engine's. A script without its product facts (packed with
// --no-check) keeps the engine's version resource, and the summary says so; a
// Version the resource cannot hold or a bad icon file fails.
bool WithIdentity(const Options& o, std::vector<std::uint8_t>& engine, Identity& identity, std::string& error) {
  // The icon file is read and parsed before the version resource is made, so a bad icon fails
  // before any other identity work.
  std::vector<IconImage> icons;
  if (!o.icon.empty()) {
    std::vector<std::uint8_t> bytes;
    if (!ReadWholeFile(o.icon, bytes, error)) return false;
    if (!ParseIconFile(bytes.data(), bytes.size(), icons, error)) {
      return (error = o.icon + ": " + error + "; nothing written", false);
    }
  }
  VersionInfo info;
  std::string why;
  // The script's facts come from the product folder; the output's file name is also handed over
  // for the resource.
  switch (MakeVersionInfo(PathOf(o.operands[0]), PathOf(o.output).filename().u8string(), info, why)) {
    case IdentityResult::kFailed: return (error = why + "; nothing written", false);
    case IdentityResult::kNoFacts:
      // Said with the summary: a failure later is then still one line.
      identity.said = "version resource: the engine's, kept (" + why + ")";
      break;
    case IdentityResult::kMade: break;
  }
  // With no replacements the engine bytes are left untouched. identity.said may still hold the
  // "kept" note from above.
  const std::vector<ResourceTypeReplacement> replacements = IdentityReplacements(engine, info, icons);
  if (replacements.empty()) return true;
  std::vector<std::uint8_t> replaced;
  EmbedReport report;
  if (!ReplaceResourceTypes(engine, replacements, replaced, report, error)) return (error = o.engine + ": " + error, false);
  // The engine vector now holds the rewritten image that WriteInstaller will use.
  engine.swap(replaced);
  identity.signatureRemoved = report.signatureRemoved;
  // The summary line is built from the first language table only; the count of tables follows it.
  if (!info.tables.empty()) {
    const VersionStringTable& first = info.tables.front();
    identity.said = "version resource: " + FromWide(*FindVersionString(first, WS("ProductName"))) + " " +
                    FromWide(*FindVersionString(first, WS("ProductVersion"))) + " by " +
                    FromWide(*FindVersionString(first, WS("CompanyName"))) + ", " +
                    std::to_string(info.tables.size()) + (info.tables.size() == 1 ? " language" : " languages");
  }
  // The icon part is appended after the version part, joined by "; " when both are present.
  if (!icons.empty()) {
    identity.said += std::string(identity.said.empty() ? "" : "; ") + "icon: " + std::to_string(icons.size()) +
                     (icons.size() == 1 ? " image" : " images") + " from " + o.icon;
  }
  return true;
}

// The order of steps matters: usage, output location, script check, engine, product scan,
// identity, then writing. Every failure up to the final rename leaves the target as it was.
int Pack(const Options& o) {
  if (o.operands.size() != 1 || o.output.empty() || o.engine.empty()) {
    return Usage("pack needs PRODUCT_DIR, --engine ENGINE.exe and -o SETUP.exe");
  }
  std::string error;
  if (!OutputOutsideProduct(o.operands[0], o.output, error)) return Failed(error);
  // The check runs before the engine is read. Its diagnostics go to stderr, because stdout carries
  // pack's own summary.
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
  // Tested before the product is scanned, so a wrong --engine fails fast.
  if (!LooksLikePeImage(engine)) return Failed(o.engine + ": not a Windows program file");
  PackOptions options;
  options.codePage = o.codePage;
  PackReport report;
  std::vector<PackNode> top;
  if (!ScanProductFolder(PathOf(o.operands[0]), options, top, report)) return Failed(report.error);
  ShowWarnings(report);
  Identity identity;
  if (!WithIdentity(o, engine, identity, error)) return Failed(error);

  // The installer is written to a random name beside the target. On any early return, out is
  // destroyed before unsignedFile (reverse order of declaration), so the file is closed before it
  // is deleted.
  const fs::path target = PathOf(o.output);
  FileBeside unsignedFile;
  std::FILE* file = unsignedFile.Create(target, "partial");
  if (!file) return Failed(o.output + ": cannot create a file in its folder");
  FileImageOutput out(file);
  EmbedReport embed;
  if (!WriteInstaller(top, engine, out, embed, error)) return Failed(o.output + ": " + error);
  // Closing explicitly catches a failed final flush before the file is signed or renamed.
  if (!out.Close()) return Failed(o.output + ": cannot write");
  if (!o.signPkcs12.empty()) {
    // osslsigncode writes only a file that does not exist: into a new folder.
    FileBeside signing;
    // Besides giving osslsigncode an output name that does not yet exist, this folder holds the
    // password copy. Access is therefore narrowed to the owner before Sign runs.
    if (!signing.CreateFolder(target, "signing")) return Failed(o.output + ": cannot create a folder beside it");
    std::error_code ec;
    fs::permissions(signing.path(), fs::perms::owner_all, fs::perm_options::replace, ec);
    if (ec) return Failed(o.output + ": cannot make the folder beside it private");
    const fs::path signedFile = signing.path() / "signed.exe";
    if (!Sign(o, unsignedFile.path(), signedFile, error)) {
      return Failed("signing " + o.output + " failed, nothing written: " + error);
    }
    // Only the signed copy replaces the target. The unsigned partial file and the signing folder
    // are removed by their destructors when they go out of scope.
    fs::rename(signedFile, target, ec);
    if (ec) return Failed(o.output + ": cannot replace it");
  } else if (!unsignedFile.MoveTo(target)) {
    return Failed(o.output + ": cannot replace it");
  }
  // A signature can be removed in two places: during the identity replacement, or while
  // WriteInstaller embeds the package.
  embed.signatureRemoved = embed.signatureRemoved || identity.signatureRemoved;
  if (embed.signatureRemoved) {
    std::cout << "note: " << o.engine << " was signed; the signature no longer matches and was removed from "
              << o.output << (o.signPkcs12.empty() ? " (sign it again)\n" : "\n");
  }
  // Resource 256/170 holds the package and 256/171 its checksum, which LoadPackage and Verify read
  // back.
  std::cout << "wrote " << o.output << " (" << (embed.pe32Plus ? "PE32+" : "PE32") << "): " << Summary(report)
            << ", names in code page " << o.codePage << ", package of " << PackageSize(top)
            << " bytes as resource 256/170 and its checksum as 256/171" << (embed.replaced ? " (replacing the engine's)" : "")
            << (o.signPkcs12.empty() ? "" : ", signed") << "\n";
  if (!identity.said.empty()) std::cout << identity.said << "\n";
  return kExitOk;
}

// The package bytes of a package file or of an installer: the file itself
// (mapped), or the resource copied out of the program file.
struct PackageBytes {
  // Kept open so data can point into the mapping for a bare package, and so List and Winget can
  // read the whole file again.
  FileMap file;
  // Empty for a bare package. List and Winget use that to tell a bare package from an installer.
  std::vector<std::uint8_t> resource;
  // Points either into file or into resource, depending on what LoadPackage found.
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
  std::string checksum;  // what the installer's checksum said; empty for a bare package
};

// Compares an installer's package with its checksum. False, with `error`,
// when the checksum calls it damaged; otherwise `said` tells which it was.
bool CheckInstallerChecksum(const std::string& name, const std::vector<std::uint8_t>& image,
                            const std::uint8_t* package, std::size_t size, std::string& said, std::string& error) {
  // A missing checksum resource is passed on as a null pointer; the verdict alone decides whether
  // that is acceptable.
  std::vector<std::uint8_t> checksum;
  std::string absent;
  const bool has = FindResourceData(image, kPackageResourceType, kPackageChecksumId, checksum, absent);
  std::string why;
  std::uint64_t digest = 0;
  switch (CheckPackageChecksum(package, size, has ? checksum.data() : nullptr, checksum.size(), &why, &digest)) {
    case PackageChecksumVerdict::kAbsent:
      said = "no package checksum (packed before installers carried one)";
      return true;
    case PackageChecksumVerdict::kMatches:
      said = "package checksum matches (XXH3 " + DigestText(digest) + ")";
      return true;
    case PackageChecksumVerdict::kDamaged:
      break;
  }
  error = name + ": the installer is damaged: " + why + "; download it again";
  return false;
}

// A program file is one with PE headers that carries the package resource;
// anything else that ends with the package trailer is a bare package, also
// when its first stored file is a program itself. An installer's package is
// checked against its checksum.
bool LoadPackage(const std::string& name, PackageBytes& bytes, std::string& error) {
  if (!bytes.file.Open(name, error)) return false;
  bytes.data = bytes.file.Data();
  bytes.size = bytes.file.Size();
  // "MZ" opens every Windows program file. A file without it is taken as a bare package here, and
  // the package reader judges it later.
  if (bytes.size >= 2 && bytes.data[0] == 'M' && bytes.data[1] == 'Z') {
    // The whole file is copied because FindResourceData takes a vector.
    const std::vector<std::uint8_t> image(bytes.data, bytes.data + bytes.size);
    std::string programError;  // no PE headers, a bad resource tree, or no package resource
    if (FindResourceData(image, kPackageResourceType, kPackageResourceId, bytes.resource, programError)) {
      bytes.data = bytes.resource.data();
      bytes.size = bytes.resource.size();
      if (!CheckInstallerChecksum(name, image, bytes.data, bytes.size, bytes.checksum, error)) return false;
    } else if (!EndsWithPackageTrailer(bytes.data, bytes.size)) {
      return (error = name + ": " + programError, false);
    }
  }
  // Catches both an empty file and an empty package resource.
  if (bytes.size == 0) return (error = name + ": empty", false);
  return true;
}

// Gives the reader's fault position as a byte offset into the package bytes, in decimal.
std::string Malformed(const std::string& name, const PackageFault& fault) {
  return name + ": malformed package at offset " + std::to_string(fault.offset) + ": " + fault.what;
}

int List(const Options& o) {
  // -o is refused because list only writes to stdout.
  if (o.operands.size() != 1 || !o.output.empty()) return Usage("list needs exactly one SETUP.exe or package file");
  PackageBytes bytes;
  std::string error;
  if (!LoadPackage(o.operands[0], bytes, error)) return Failed(error);
  PackageReader reader;
  reader.Attach(bytes.data, bytes.size);
  PackageEntryList list;
  if (!reader.ReadFileList(list)) return Failed(Malformed(o.operands[0], reader.LastFault()));
  for (const PackageEntry& entry : list) {
    // "dir " is padded to four characters so both kinds of line align, e.g. "file 1024
    // PackageFiles\SetupScript.xml".
    std::cout << (entry.IsDirectory() ? "dir " : "file") << ' ' << entry.size << ' '
              << FromWide(entry.path, kCodePageUtf8) << '\n';
  }
  // The checksum verdict and the identity go to stderr, so stdout stays a plain list that other
  // tools can parse.
  if (!bytes.checksum.empty()) std::cerr << o.operands[0] << ": " << bytes.checksum << "\n";
  if (!bytes.resource.empty()) {
    std::string identity;
    // The identity is read from the whole program file, not from the package.
    const std::vector<std::uint8_t> image(bytes.file.Data(), bytes.file.Data() + bytes.file.Size());
    // The list is what was asked for: a version resource it cannot read is
    // only reported.
    if (!DescribeIdentity(image, identity, error)) identity = error + "\n";
    // Each line of the identity text is printed with the file's name in front, like the checksum
    // line.
    for (std::size_t at = 0; at < identity.size();) {
      const std::size_t end = identity.find('\n', at);
      std::cerr << o.operands[0] << ": " << identity.substr(at, end - at) << "\n";
      at = end + 1;
    }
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
  // Its error is ignored; the is_directory test below reports any failure.
  fs::create_directories(PathOf(o.output), ec);
  const fs::path target = fs::absolute(PathOf(o.output), ec);
  if (ec || !fs::is_directory(target, ec)) return Failed(o.output + ": cannot create the folder");
  // The reader expects the folder as a wide string ending in a separator. Example: /tmp/out
  // becomes /tmp/out/ before ExtractAll.
  const std::u16string text = target.u16string();
  WStr dir(text.begin(), text.end());
  if (dir.back() != WChar(fs::path::preferred_separator)) dir += WChar(fs::path::preferred_separator);
  if (!reader.ExtractAll(list, dir)) return Failed(Malformed(o.operands[0], reader.LastFault()));
  std::cout << "extracted " << list.size() << " entries into " << o.output
            << (bytes.checksum.empty() ? "" : ", " + bytes.checksum) << "\n";
  return kExitOk;
}
// Why osslsigncode refused a signature, from its output.
std::string VerifyComplaint(const std::string& output, const std::string& caFile) {
  // The causes are tested in order of specificity: a digest mismatch, then no signature, then a
  // chain error, then a generic fallback.
  if (output.find("MISMATCH") != std::string::npos) {
    return "the signature does not match the contents (digest mismatch): the file was changed after it was signed";
  }
  if (output.find("No signature found") != std::string::npos) return "not signed";
  const std::size_t verifyError = output.find("Verify error:");
  if (verifyError != std::string::npos) {
    // 13 is the length of "Verify error:"; the reason is the rest of that line, without leading
    // spaces.
    const std::size_t begin = verifyError + 13, end = output.find('\n', begin);
    std::string reason = output.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
    while (!reason.empty() && reason.front() == ' ') reason.erase(0, 1);
    return "the signing certificate's chain does not lead to a root in " +
           (caFile.empty() ? std::string("the system's certificates") : caFile) + " (" + reason + ")";
  }
  std::string said;
  std::size_t begin = 0;
  while (begin < output.size()) {
    std::size_t end = output.find('\n', begin);
    if (end == std::string::npos) end = output.size();
    const std::string line = output.substr(begin, end - begin);
    begin = end + 1;
    // "rror" matches both "Error" and "error". OpenSSL stack lines are skipped, and collecting
    // stops after about 300 characters.
    if ((line.find("rror") != std::string::npos || line.find("failed") != std::string::npos) &&
        line.find(":error:") == std::string::npos && said.size() < 300) {
      said += (said.empty() ? "" : "; ") + line;
    }
  }
  return "the signature does not verify (" + (said.empty() ? std::string("no reason given") : said) + ")";
}

// The signer as the ok line and the refusals show it.
std::string SignerText(const PeSignature& signature) {
  // Gives the subject in quotes, then the fingerprint, e.g. "CN=..." (SHA-256 AB12...).
  return "\"" + signature.subject + "\" (SHA-256 " + signature.sha256 + ")";
}

// An exact, whole-path comparison that upper-cases only ASCII a to z. Example:
// "\PackageFiles\SetupScript.xml" matches; the same name without its leading backslash, or in a
// subfolder, does not.
bool IsScriptPath(const WStr& path) {
  const WStr want = WS("\\PACKAGEFILES\\SETUPSCRIPT.XML");
  if (path.size() != want.size()) return false;
  for (std::size_t i = 0; i < path.size(); ++i) {
    const WChar c = path[i] >= 'a' && path[i] <= 'z' ? WChar(path[i] - 'a' + 'A') : path[i];
    if (c != want[i]) return false;
  }
  return true;
}

int Verify(const Options& o) {
  if (o.operands.size() != 1 || !o.output.empty()) return Usage("verify needs exactly one SETUP.exe");
  const std::string& name = o.operands[0];
  FileMap file;
  std::string error;
  if (!file.Open(name, error)) return Failed(error);
  // One copy of the mapped file serves the PE test, the signature layout, the resource lookup and
  // the checksum.
  const std::vector<std::uint8_t> image(file.Data(), file.Data() + file.Size());
  if (!LooksLikePeImage(image)) return Failed(name + ": not a Windows program file");
  // The layout first: osslsigncode lets bytes added inside the table pass.
  PeSignature signature;
  // This runs before osslsigncode, so an image whose signature layout is refused never reaches the
  // tool.
  if (ReadPeSignature(image, signature, error) != PeSignatureFault::kNone) return Failed(name + ": " + error);

  std::vector<std::string> args = {"verify", "-in", name};
  if (!o.caFile.empty()) args.insert(args.end(), {"-CAfile", o.caFile});
  std::string output;
  int exitCode = 0;
  if (!RunProgram(kOsslsigncode, args, output, exitCode)) return Failed(name + ": " + output);
  // A nonzero exit is translated into one readable reason by VerifyComplaint.
  if (exitCode != 0) return Failed(name + ": " + VerifyComplaint(output, o.caFile));
  // The fingerprint is compared only after osslsigncode has accepted the signature.
  if (!o.signerSha256.empty() && signature.sha256 != o.signerSha256) {
    return Failed(name + ": signed by " + SignerText(signature) + ", not by the certificate with SHA-256 " +
                  o.signerSha256);
  }

  // The package as the engine reads it: the resource, the whole file list
  // with every region inside its parent, safe paths, the script.
  std::vector<std::uint8_t> package;
  if (!FindResourceData(image, kPackageResourceType, kPackageResourceId, package, error)) {
    return Failed(name + ": " + error);
  }
  // Tested here because an empty resource would otherwise reach the reader.
  if (package.empty()) return Failed(name + ": the package resource is empty");
  std::string checksum;
  if (!CheckInstallerChecksum(name, image, package.data(), package.size(), checksum, error)) return Failed(error);
  PackageReader reader;
  reader.Attach(package.data(), package.size());
  PackageEntryList list;
  if (!reader.ReadFileList(list)) return Failed(Malformed(name, reader.LastFault()));
  std::size_t files = 0, folders = 0;
  bool script = false;
  for (const PackageEntry& entry : list) {
    std::string why;
    // The first entry whose path IsSafePackagePath refuses fails the whole verification.
    if (!IsSafePackagePath(entry.path, &why)) {
      return Failed(name + ": package entry " + FromWide(entry.path, kCodePageUtf8) + ": " + why);
    }
    // The counts appear in the ok line; folders here are the empty folders the package stores as
    // entries.
    ++(entry.IsDirectory() ? folders : files);
    // The script must be present as a file; a folder of that name does not count.
    script = script || (!entry.IsDirectory() && IsScriptPath(entry.path));
  }
  if (!script) return Failed(name + ": the package has no PackageFiles\\SetupScript.xml");
  std::cout << name << ": ok: signature verified against "
            << (o.caFile.empty() ? std::string("the system's certificates") : o.caFile) << ", signer "
            << SignerText(signature) << ", package intact ("
            << files << " files, " << folders << " empty folders, " << package.size() << " bytes), " << checksum << "\n";
  return kExitOk;
}

// A product folder to check: the folder given, or the package of an
// installer or package file extracted into a temporary folder.
class ProductFolder {
 public:
  // Removes the extracted copy, including a partial extraction after a failure.
  ~ProductFolder() {
    std::error_code ec;
    if (!temporary_.empty()) fs::remove_all(temporary_, ec);
  }
  bool Open(const std::string& operand, std::string& error) {
    std::error_code ec;
    // A folder operand is used in place; nothing is copied.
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
    // Up to 1000 random names "setupkit-N" are tried in the system's temporary folder.
    // create_directory returns false when the name already exists, so a name already in use is
    // never reused.
    for (unsigned n = 0; n < 1000 && temporary_.empty(); ++n) {
      const fs::path candidate = fs::temp_directory_path(ec) / ("setupkit-" + std::to_string(std::random_device()()));
      if (!ec && fs::create_directory(candidate, ec) && !ec) temporary_ = candidate;
    }
    if (temporary_.empty()) return (error = "cannot create a temporary folder", false);
    const std::u16string text = temporary_.u16string();
    WStr dir(text.begin(), text.end());
    // The separator is appended because the reader joins entry paths directly onto this prefix.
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

// Accepts a folder, an installer or a bare package alike; ProductFolder turns the last two into an
// extracted folder.
int Check(const Options& o) {
  if (o.operands.size() != 1 || !o.output.empty()) return Usage("check needs exactly one PRODUCT_DIR, SETUP.exe or package file");
  ProductFolder product;
  std::string error;
  if (!product.Open(o.operands[0], error)) return Failed(error);
  CheckOptions options;
  options.codePage = o.codePage;
  std::size_t errors = 0, warnings = 0;
  for (const Diagnostic& d : CheckProduct(product.path(), options)) {
    // Unlike pack, check writes its diagnostics to stdout, because they are its output.
    std::cout << FormatDiagnostic(d) << "\n";
    ++(d.error ? errors : warnings);
  }
  std::cout << errors << (errors == 1 ? " error, " : " errors, ") << warnings
            << (warnings == 1 ? " warning\n" : " warnings\n");
  // Warnings alone leave exit code 0.
  return errors ? kExitFailed : kExitOk;
}

int PlanCommand(const Options& o) {
  if (o.operands.size() != 1 || !o.output.empty()) return Usage("plan needs exactly one PRODUCT_DIR, SETUP.exe or package file");
  ProductFolder product;
  std::string error;
  if (!product.Open(o.operands[0], error)) return Failed(error);
  // The plan is printed even when it reports a problem; the exit code then becomes 1.
  const Plan plan = MakePlan(product.path(), o.target, o.mode);
  std::cout << (o.json ? PlanJson(plan) : PlanText(plan));
  return plan.problem.empty() ? kExitOk : kExitFailed;
}
// A winget manifest of the installer: its product facts read as plan reads
// them (from the package extracted), its SHA-256 over the whole file.
int Winget(const Options& o) {
  // The command line is checked in order: operand, id, url, then the identifier's and the
  // address's form. Any of these is a usage error.
  if (o.operands.size() != 1 || !o.output.empty()) return Usage("winget needs exactly one SETUP.exe");
  if (o.id.empty()) return Usage("winget needs --id PUBLISHER.PACKAGE, the package identifier");
  if (o.url.empty()) return Usage("winget needs --url https://..., where winget downloads the installer");
  std::string problem = WingetIdentifierProblem(o.id);
  if (!problem.empty()) {
    return Usage("--id '" + o.id + "' " + problem +
                 " (a package identifier is 2 to 8 parts of 1 to 32 characters joined by \".\": Publisher.Package)");
  }
  problem = WingetUrlProblem(o.url);
  if (!problem.empty()) return Usage("--url '" + o.url + "' " + problem);
  WingetPackage package;
  package.identifier = o.id;
  package.installerUrl = o.url;
  package.license = o.licenseGiven ? o.license : "Proprietary";

  const std::string& name = o.operands[0];
  std::string error;
  {
    // Scoped so that this mapping is released before ProductFolder loads the same file again to
    // extract it.
    PackageBytes bytes;
    if (!LoadPackage(name, bytes, error)) return Failed(error);
    if (bytes.resource.empty()) return Failed(name + ": a bare package, not an installer: winget runs a SETUP.exe");
    // The digest covers the whole file as downloaded, not just the package.
    const Sha256Digest digest = Sha256(bytes.file.Data(), bytes.file.Size());
    package.installerSha256 = Sha256Hex(digest);
  }
  ProductFolder product;
  if (!product.Open(name, error)) return Failed(error);
  if (!ReadProductFacts(product.path(), package.facts, error)) return Failed(name + ": " + error);
  package.shortDescription = o.descriptionGiven ? o.description : package.facts.name;
  std::string field;
  problem = WingetPackageProblem(package, field);
  if (!problem.empty()) {
    // A problem in a value the user gave is a usage error (exit 2). A problem in a value taken
    // from the script, or the defaulted description, is a failure (exit 1) with a hint.
    if (field == "License" || (field == "ShortDescription" && o.descriptionGiven)) {
      return Usage(std::string(field == "License" ? "--license " : "--description ") + problem);
    }
    return Failed(name + ": " + field + " " + problem +
                  (field == "ShortDescription" ? " (give one with --description)" : ""));
  }
  std::cout << WingetManifest(package);
  return kExitOk;
}
}  // namespace

// args[0] is the program's name, so parsing starts at index 1.
int RunSetupKit(const std::vector<std::string>& args) {
  // trial has options of its own (its --engine is a bitness, not a file).
  if (args.size() > 1 && args[1] == "trial") return RunTrial(std::vector<std::string>(args.begin() + 2, args.end()));
  Options o;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Consumes the next argument as a value by advancing i. It returns false when the option is
    // the last argument.
    auto value = [&](std::string& into) {
      if (i + 1 >= args.size()) return false;
      into = args[++i];
      return true;
    };
    // --help and --version answer as soon as they are met, ignoring any later arguments.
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
    } else if (a == "--icon") {
      if (!value(o.icon)) return Usage(a + " needs a value");
    } else if (a == "--sign-pkcs12") {
      if (!value(o.signPkcs12)) return Usage(a + " needs a value");
    } else if (a == "--password-file") {
      if (!value(o.passwordFile)) return Usage(a + " needs a value");
    } else if (a == "--timestamp") {
      if (!value(o.timestampUrl)) return Usage(a + " needs a value");
    } else if (a == "--ca") {
      if (!value(o.caFile)) return Usage(a + " needs a value");
    } else if (a == "--signer-sha256") {
      std::string text;
      // The fingerprint is stored normalized: colons removed, upper case.
      if (!value(text) || !ParseFingerprint(text, o.signerSha256)) {
        return Usage(a + " needs a SHA-256 fingerprint: 64 hexadecimal digits, colons between pairs allowed");
      }
    } else if (a == "--id") {
      if (!value(o.id)) return Usage(a + " needs a value");
    } else if (a == "--url") {
      if (!value(o.url)) return Usage(a + " needs a value");
    } else if (a == "--license") {
      if (!value(o.license)) return Usage(a + " needs a value");
      o.licenseGiven = true;
    } else if (a == "--description") {
      if (!value(o.description)) return Usage(a + " needs a value");
      o.descriptionGiven = true;
    } else if (a == "--no-check") {
      o.noCheck = true;
    } else if (a == "--json") {
      o.json = true;
    } else if (a == "--xsd") {
      o.xsd = true;
    } else if (a == "--all") {
      o.all = true;
    } else if (a == "--guide") {
      o.guide = true;
    } else if (a == "--lang") {
      std::string text;
      // The assignment sits inside the test; a negative language means LanguageOfName did not know
      // the name.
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
  // These checks come after the whole line is parsed, so an option given to the wrong command is
  // refused whatever its position.
  if (o.command != "pack" && !o.engine.empty()) return Usage("--engine belongs to pack");
  if (o.command != "pack" && o.noCheck) return Usage("--no-check belongs to pack");
  if (o.command != "pack" && !o.icon.empty()) return Usage("--icon belongs to pack");
  if (o.command != "pack" && !o.signPkcs12.empty()) return Usage("--sign-pkcs12 belongs to pack");
  if (o.signPkcs12.empty() && (!o.passwordFile.empty() || !o.timestampUrl.empty())) {
    return Usage("--password-file and --timestamp belong to pack --sign-pkcs12");
  }
  if (o.command != "verify" && (!o.caFile.empty() || !o.signerSha256.empty())) {
    return Usage("--ca and --signer-sha256 belong to verify");
  }
  // --lang, --os and --mode are searched for in the raw arguments because the values they set
  // cannot be told apart from the defaults.
  if (o.command != "plan" && (o.json || std::find(args.begin(), args.end(), "--lang") != args.end() ||
                              std::find(args.begin(), args.end(), "--os") != args.end() ||
                              std::find(args.begin(), args.end(), "--mode") != args.end())) {
    return Usage("--lang, --os, --mode and --json belong to plan");
  }
  if (o.command != "winget" && (!o.id.empty() || !o.url.empty() || o.licenseGiven || o.descriptionGiven)) {
    return Usage("--id, --url, --license and --description belong to winget");
  }
  // list and extract read names in the chosen code page where the host lets
  // us choose; on Windows the system's ANSI code page decides, as for the engine.
  SetSystemAnsiCodePage(o.codePage);
  std::string probe;
  // Converting "a" tests whether the host can use the code page at all, so an unknown number fails
  // here before any command runs.
  if (!MultiByteFromWide(WS("a"), o.codePage, probe)) return Failed("code page " + std::to_string(o.codePage) + " is not available");
  if (o.command == "pack") return Pack(o);
  if (o.command == "package") return Package(o);
  if (o.command == "verify") return Verify(o);
  if (o.command == "list") return List(o);
  if (o.command == "extract") return Extract(o);
  if (o.command == "check") return Check(o);
  if (o.command == "plan") return PlanCommand(o);
  if (o.command == "winget") return Winget(o);
  if (o.command == "reference") {
    if (!o.operands.empty()) return Usage("reference takes no operands");
    // The bools add up as integers, so giving any two of the three options is refused.
    if (o.xsd + o.all + o.guide > 1) return Usage("reference takes one of --xsd, --all and --guide");
    // With none of the three options, the action kinds reference is printed.
    std::cout << (o.xsd     ? ScriptSchema()
                  : o.all   ? FullScriptReference()
                  : o.guide ? AuthoringGuide()
                            : ActionKindsReference());
    return kExitOk;
  }
  return Usage("unknown command " + o.command);
}
