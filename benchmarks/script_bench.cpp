// Loading, defining the built-ins and expanding a realistic 1 MB script,
// against one plain parse of the same text by the XML parser; and a chain of
// 20,000 definitions that each refer to the one before, against one plain
// parse of that text. Prints the ratios after the runs.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

#include "script/folders.h"
#include "script/setup_script.h"
#include "script/xml.h"

namespace {

// Several thousand values in SetupInfo, CustomInfo and CustomString (three
// languages), values referring to each other two and three levels deep,
// descriptions for every kind and several thousand actions.
std::string MakeScript() {
  std::string s = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Config>\n<SetupInfo>\n";
  s += "  <ProductCode>{5A1D0C52-7E43-4C1B-9F58-3E6B1D2A9C41}</ProductCode>\n"
       "  <ProductName>$(Brand)</ProductName>\n  <Publisher>Acme Security</Publisher>\n"
       "  <Version>2.0.3.17</Version>\n  <InstallDir>$(pf32)\\$(Company)\\$(Product)</InstallDir>\n";
  for (int i = 0; i < 1200; ++i) {
    s += "  <Dir" + std::to_string(i) + ">$(InstallDir)\\module" + std::to_string(i) + "</Dir" + std::to_string(i) +
         ">\n";
  }
  s += "</SetupInfo>\n<CustomInfo>\n  <Company>Acme</Company>\n  <Product>KeyTool</Product>\n";
  for (int i = 0; i < 2000; ++i) {
    const std::string n = std::to_string(i);
    s += "  <File" + n + ">$(Dir" + std::to_string(i % 1200) + ")\\file" + n + ".dll</File" + n + ">\n";
  }
  s += "</CustomInfo>\n<CustomString>\n  <Brand><zh_cn>安全工具</zh_cn><en_us>Acme Key Tool</en_us>"
       "<zh_tw>安全工具</zh_tw></Brand>\n";
  for (int i = 0; i < 2000; ++i) {
    const std::string n = "IDS_TEXT_" + std::to_string(i);
    s += "  <" + n + "><zh_cn>正在安装 $(ProductName) 的组件 " + std::to_string(i) + "</zh_cn><en_us>Installing part " +
         std::to_string(i) + " of $(ProductName) &amp; friends</en_us><zh_tw>正在安裝 $(ProductName) 元件</zh_tw></" +
         n + ">\n";
  }
  s += "</CustomString>\n<ActionDescString>\n";
  for (const char* kind : {"KillProcess", "StartProcess", "File", "DelFile", "DelDir", "CreateShortcut", "AddRegister",
                           "RunRegFile", "DelRegister", "AddTrustedSite", "DelTrustedSite", "RegCertFile", "UnRegCert",
                           "SetAppTaskScheduler"}) {
    s += std::string("  <") + kind + "><zh_cn>处理 $[src]</zh_cn><en_us>Processing $[src] to $[dest]</en_us>" +
         "<zh_tw>處理 $[src]</zh_tw></" + kind + ">\n";
  }
  s += "</ActionDescString>\n<Action name=\"Insall\">\n";
  for (int i = 0; i < 4000; ++i) {
    const std::string n = std::to_string(i % 2000);
    s += "  <File Src=\"$(srcroot)\\PackageFiles\\bin\\file" + n + ".dll\" Dest=\"$(File" + n + ")\" os=\"os64\"/>\n";
  }
  s += "</Action>\n<Action name=\"Uninstall\">\n";
  for (int i = 0; i < 2000; ++i) {
    s += "  <DelFile Path=\"$(File" + std::to_string(i) + ")\"/>\n";
  }
  s += "</Action>\n<Action name=\"Install Finish\"/>\n<Action name=\"Uninstall Finish\"/>\n</Config>\n";
  return s;
}

const std::string& Script() {
  static const std::string text = MakeScript();
  return text;
}

// One plain parse of `text` per iteration: the reference the ratios use.
void PlainParse(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    XmlNode doc = nullptr;
    if (XmlParse(text.c_str(), text.size(), &doc) != kOk) state.SkipWithError("parse failed");
    XmlFree(doc);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_PlainParse(benchmark::State& state) { PlainParse(state, Script()); }

void BM_LoadDefineExpand(benchmark::State& state) {
  const std::string& text = Script();
  TableFolderProvider folders;
  for (auto _ : state) {
    SetupScript script;
    if (script.LoadFromMemory(text.data(), text.size()) != kOk ||
        !script.DefineBuiltinVariables("C:\\Temp\\TessaV2Package_0000002A\\", folders) || script.Expand() != kOk) {
      state.SkipWithError("script failed");
    }
    benchmark::DoNotOptimize(script.strings().Size());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// <V0>R</V0><V1>$(V0)</V1>... <V19999>$(V19998)</V19999> in SetupInfo.
const std::string& ChainScript() {
  static const std::string text = [] {
    std::string s = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Config><SetupInfo><V0>R</V0>";
    for (int i = 1; i < 20000; ++i) {
      const std::string n = std::to_string(i), previous = std::to_string(i - 1);
      s += "<V" + n + ">$(V" + previous + ")</V" + n + ">";
    }
    return s + "</SetupInfo><Action name=\"Insall\"/></Config>\n";
  }();
  return text;
}

void BM_ChainPlainParse(benchmark::State& state) { PlainParse(state, ChainScript()); }

void BM_ChainExpand(benchmark::State& state) {
  const std::string& text = ChainScript();
  for (auto _ : state) {
    SetupScript script;
    if (script.LoadFromMemory(text.data(), text.size()) != kOk || script.Expand() != kOk) {
      state.SkipWithError("chain failed");
    }
    benchmark::DoNotOptimize(script.strings().Size());
  }
}

BENCHMARK(BM_PlainParse)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_ChainPlainParse)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_ChainExpand)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_LoadDefineExpand)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// Console output plus the median real and CPU times of each benchmark.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        real[run.run_name.function_name] = run.GetAdjustedRealTime();
        cpu[run.run_name.function_name] = run.GetAdjustedCPUTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> real, cpu;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::printf("script size: %zu bytes\n", Script().size());
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto ratio = [](std::map<std::string, double>& times, const char* work, const char* reference) {
    const double parse = times[reference], expand = times[work];
    return parse > 0 ? expand / parse : 0.0;
  };
  std::printf("ratio (load + built-ins + expand) / plain parse, medians: CPU time %.2f, real time %.2f (goal <= 4)\n",
              ratio(reporter.cpu, "BM_LoadDefineExpand", "BM_PlainParse"),
              ratio(reporter.real, "BM_LoadDefineExpand", "BM_PlainParse"));
  std::printf("ratio chain of 20,000 (load + expand) / plain parse, medians: CPU time %.2f, real time %.2f\n",
              ratio(reporter.cpu, "BM_ChainExpand", "BM_ChainPlainParse"),
              ratio(reporter.real, "BM_ChainExpand", "BM_ChainPlainParse"));
  return 0;
}
