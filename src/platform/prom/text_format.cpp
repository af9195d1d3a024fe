#include "platform/prom/text_format.h"

#include <string_view>

#include "platform/prom/prefetch.h"
#include "platform/prom/value_format.h"

namespace tunnelgauge::platform::prom {
namespace {

// Appends `text` with backslash and newline escaped, and the double quote too when `quote`.
void AppendEscaped(std::string& out, std::string_view text, bool quote) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const char* rep;
    if (c == '\\') {
      rep = "\\\\";
    } else if (c == '\n') {
      rep = "\\n";
    } else if (c == '"' && quote) {
      rep = "\\\"";
    } else {
      continue;
    }
    out.append(text.data() + start, i - start);
    out.append(rep, 2);
    start = i + 1;
  }
  out.append(text.data() + start, text.size() - start);
}

}  // namespace

bool EncodeText(const std::vector<Family>& families, ByteSink& sink) {
  Output output(sink);
  std::string& out = output.Buffer();
  for (const Family& f : families) {
    out += "# HELP ";
    out += f.name;
    out += ' ';
    AppendEscaped(out, f.help, false);
    out += "\n# TYPE ";
    out += f.name;
    out += f.type == ValueType::Counter ? " counter\n" : " gauge\n";
    for (std::size_t k = 0; k < f.metrics.size(); ++k) {
      PrefetchAhead(f.metrics, k);
      const Family::Metric& m = f.metrics[k];
      out += f.name;
      const auto& names = f.LabelNames(m);
      if (!names.empty()) {
        out += '{';
        for (std::size_t i = 0; i < names.size(); ++i) {
          if (i > 0) out += ',';
          out += names[i];
          out += "=\"";
          AppendEscaped(out, m.labelValues[i], true);
          out += '"';
        }
        out += '}';
      }
      out += ' ';
      AppendSampleValue(out, m.value);
      out += '\n';
      if (!output.Spill()) return false;
    }
  }
  return output.Flush();
}

}  // namespace tunnelgauge::platform::prom
