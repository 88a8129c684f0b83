#pragma once
// The console reporter every benchmark program uses: it prints Google
// Benchmark's usual table and, once every benchmark has run, the ratio of each
// named benchmark to its peer measured in the same run ("ours / peer"), by
// time or by a counter such as peak memory.
//
// Thread safety: used by the benchmark runner's one reporting thread.
#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace velmora::bench {

struct Razon {
  std::string propio;
  std::string par;
  std::string contador = {};  // empty: real time per iteration
};

class ReporteConRazones : public benchmark::ConsoleReporter {
 public:
  explicit ReporteConRazones(std::vector<Razon> razones) : razones_(std::move(razones)) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      if (run.run_type != Run::RT_Iteration) continue;
      // Both the full name and the bare function name find a run, so a pair
      // need not spell out options such as "/manual_time".
      for (const std::string& nombre : {run.benchmark_name(), run.run_name.function_name}) {
        auto& valores = valores_[nombre];
        valores[""] = run.GetAdjustedRealTime();
        for (const auto& [contador, valor] : run.counters) valores[contador] = valor.value;
      }
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const Razon& r : razones_) {
      const double* a = valor(r.propio, r.contador);
      const double* b = valor(r.par, r.contador);
      if (a == nullptr || b == nullptr || *b <= 0) continue;
      GetOutputStream() << "razon " << (r.contador.empty() ? "tiempo" : r.contador) << " "
                        << r.propio << " / " << r.par << ": " << *a / *b << "\n";
    }
  }

 private:
  const double* valor(const std::string& nombre, const std::string& contador) const {
    const auto run = valores_.find(nombre);
    if (run == valores_.end()) return nullptr;
    const auto v = run->second.find(contador);
    return v == run->second.end() ? nullptr : &v->second;
  }

  std::vector<Razon> razones_;
  std::map<std::string, std::map<std::string, double>> valores_;
};

// The whole main of a benchmark program: runs what the command line selects
// and reports it with the ratios.
inline int ejecutar_con_razones(int argc, char** argv, std::vector<Razon> razones) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  ReporteConRazones reporte(std::move(razones));
  benchmark::RunSpecifiedBenchmarks(&reporte);
  benchmark::Shutdown();
  return 0;
}

}  // namespace velmora::bench
