/*
 * Checks a firmware package's entries against the antenna family its name selects, and turns them
 * into a plan with one step per processor. Each step takes its image bytes from slots the package
 * was just read into. FindProcessor and FindStep resolve a processor the engineer names, and the
 * text functions render the plan for the console. MakePlan refuses at the first faulty entry with
 * a message that names it.
 */
#include "console/PackagePlan.h"

#include <algorithm>
#include <cctype>

#include "base/AntennaCatalogue.h"
#include "base/CommonTexts.h"
#include "base/FileName.h"
#include "base/Format.h"
#include "console/ConsoleTexts.h"
#include "console/TargetProcessors.h"

namespace {

// Indexed by an entry's kind. Only kinds 0 (FWA) and 1 (FWX) carry images.
constexpr const char* kKindWords[] = {"FWA", "FWX", "FW", "ROM", "FWP"};

std::string Lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

using common::PortWord;

// The order of the steps: the DN Port's processors first and the PC Port's after them, so that
// the cable moves at most once; on the PC Port the ACU's main processor comes last, after the
// processors reached through it, because its restart could cut the way to them. Within a port,
// processors go in their own order.
int OrderKey(int port, int config)
{
    // DN Port (port 1) processors get keys 0-4, PC Port processors 1-4 get keys 11-14, and PC
    // processor 0 gets 100. For example, DN 2, PC 3 and PC 0 sort as 2 < 13 < 100.
    if (port == 1)
        return config;
    return config == 0 ? 100 : 10 + config;
}

std::string Reason(int port, int config, bool bothPorts)
{
    if (port == 1)
        return bothPorts ? "DN Port first: the cable moves once, and the ACU's main processor comes last"
                         : "the DN Port's processors in their own order";
    if (config == 0)
        return "the ACU's main processor last: its restart could cut the way to the others";
    return bothPorts ? "PC Port after the DN Port, before the ACU's main processor"
                     : "reached through the ACU: before the ACU's main processor";
}

} // namespace

namespace plan {

Made MakePlan(const std::string& path, const std::string& sha256, const PackageHeader& header,
              const std::vector<PackageEntry>& entries, int antennaType, const CFirmwareSlots& slots)
{
    Made made;
    const std::string name = FileNameOf(path);
    // Checked before kFamilies is indexed with the type.
    if (antennaType < 0 || antennaType >= catalogue::kTypeCount) {
        made.refusal = Format("%s: the package's name selects no antenna type (it must begin with an antenna "
                              "model such as L80, then \"_\").",
                              name.c_str());
        return made;
    }
    const std::string family(catalogue::kFamilies[antennaType].label);
    // The header names the antenna model the package was made for: one of another family would be
    // written with this family's protocols and processor numbers.
    const int headerType = catalogue::TypeOfModel(header.antenna);
    if (headerType >= 0 && headerType != antennaType) {
        made.refusal = Format("%s: the package was made for the %s, an antenna of the %s family, but its name "
                              "selects the %s family.",
                              name.c_str(), header.antenna.c_str(),
                              std::string(catalogue::kFamilies[headerType].label).c_str(), family.c_str());
        return made;
    }
    // Indexed by [kind][port][processor]. seen catches duplicates; versions keeps each entry's own
    // version for its step.
    bool seen[2][2][5] = {};
    float versions[2][2][5] = {};
    for (size_t i = 0; i < entries.size(); ++i) {
        const PackageEntry& e = entries[i];
        // Built before the checks so that every refusal names the entry, numbered from 1. The
        // clamp keeps an unknown kind inside kKindWords for the text alone.
        const std::string where = Format("%s, entry %zu (%s %d %s)", name.c_str(), i + 1, PortWord(e.port).c_str(),
                                         e.row, kKindWords[std::clamp(e.kind, 0, 4)]);
        if (e.kind > 1) {
            made.refusal = where + ": an entry of this kind carries no image; a package carries only FWA and FWX images.";
            return made;
        }
        if (e.row >= catalogue::TargetCount(antennaType, e.port)) {
            made.refusal = where + Format(": the %s family has no processor %d on the %s Port (it has %d there).",
                                          family.c_str(), e.row, PortWord(e.port).c_str(),
                                          catalogue::TargetCount(antennaType, e.port));
            return made;
        }
        if (seen[e.kind][e.port][e.row]) {
            made.refusal = where + ": a second image of the same kind for the same processor.";
            return made;
        }
        if (e.size <= 0) {
            made.refusal = where + ": the entry carries no byte of image.";
            return made;
        }
        seen[e.kind][e.port][e.row] = true;
        versions[e.kind][e.port][e.row] = e.version;
    }

    PackagePlan p;
    p.file = path;
    p.sha256 = sha256;
    p.header = header;
    p.antennaType = antennaType;
    // Records whether each port carries any image. Reason then words a package that spans both
    // ports differently.
    bool ports[2] = {};
    for (int port = 0; port < 2; ++port)
        for (int config = 0; config < 5; ++config)
            if (seen[0][port][config] || seen[1][port][config])
                ports[port] = true;
    for (int port = 0; port < 2; ++port)
        for (int config = 0; config < 5; ++config) {
            if (!seen[0][port][config] && !seen[1][port][config])
                continue;
            PlanStep step;
            step.port = port;
            step.config = config;
            step.name = targets::Name(antennaType, port, config, 0);
            step.token = std::string(targets::kTokens[port][config]);
            for (int kind = 0; kind < 2; ++kind) {
                if (!seen[kind][port][config])
                    continue;
                // The slot holds this entry's image: the package was read into it just now. Its
                // version and erase flag are not the entry's (an FW/X entry sets the FW/A slot's
                // version too; the erase flag is what an earlier file left), so they come from
                // the entry: its own version, and no erase.
                const auto& loader = slots.slot[kind][port][config].loader;
                PlanImage& image = step.images[kind];
                image.present = true;
                image.version = versions[kind][port][config];
                image.length = loader.imageLength;
                image.checksum = loader.checksum;
                image.erase = false;
                // Copies imageLength bytes from the slot's buffer; a negative length copies none.
                image.plain.assign(reinterpret_cast<const char*>(loader.image.get()),
                                   static_cast<size_t>(std::max(loader.imageLength, 0)));
            }
            step.reason = Reason(port, config, ports[0] && ports[1]);
            p.steps.push_back(std::move(step));
        }
    // Steps are built in port-then-processor order and re-ordered here. Each (port, config) pair
    // has its own key, so the result is fully set by OrderKey.
    std::stable_sort(p.steps.begin(), p.steps.end(), [](const PlanStep& a, const PlanStep& b) {
        return OrderKey(a.port, a.config) < OrderKey(b.port, b.config);
    });
    made.plan = std::move(p);
    return made;
}

// Compares case-insensitively against the window's name, the file-name token, or "port:config".
// For example, "PC:1" matches because both sides are lowercased. Port 0 is searched first and the
// first match wins. On false, port and config are left as they were.
bool FindProcessor(int type, const std::string& name, int& port, int& config)
{
    const std::string wanted = Lower(name);
    for (int p = 0; p < 2; ++p)
        for (int c = 0; c < catalogue::TargetCount(type, p); ++c) {
            const std::string portConfig = Lower(PortWord(p)) + ":" + std::to_string(c);
            if (wanted == Lower(targets::Name(type, p, c, 0)) || wanted == Lower(std::string(targets::kTokens[p][c]))
                || wanted == portConfig) {
                port = p;
                config = c;
                return true;
            }
        }
    return false;
}

// Lists the token of every processor the family has, so the message shows what could have been
// named.
std::string NotInFamilyText(int type, const std::string& name)
{
    std::string names;
    for (int port = 0; port < 2; ++port)
        for (int config = 0; config < catalogue::TargetCount(type, port); ++config)
            names += (names.empty() ? "" : ", ") + std::string(targets::kTokens[port][config]);
    return Format(texts::kTargetNotInFamily, std::string(catalogue::kFamilies[type].label).c_str(), name.c_str(),
                  names.c_str());
}

// Returns an index into plan.steps, which is in sorted order. It returns -1 when the family has no
// such processor or when the package carries no image for it.
int FindStep(const PackagePlan& plan, const std::string& name)
{
    int port = 0, config = 0;
    if (!FindProcessor(plan.antennaType, name, port, config))
        return -1;
    for (size_t i = 0; i < plan.steps.size(); ++i)
        if (plan.steps[i].port == port && plan.steps[i].config == config)
            return static_cast<int>(i);
    return -1;
}

std::string ImagesText(const PlanStep& step)
{
    std::string text;
    for (int kind = 0; kind < 2; ++kind) {
        const PlanImage& image = step.images[kind];
        if (!image.present)
            continue;
        if (!text.empty())
            text += ", ";
        // The checksum prints as at least four uppercase hex digits. The erase note appears only
        // for images whose erase flag is set, and MakePlan always clears it.
        text += Format("%s %.2f (%d bytes, %04Xh%s)", common::FirmwareKind(kind), static_cast<double>(image.version),
                       image.length, static_cast<unsigned>(image.checksum), image.erase ? ", erase after write" : "");
    }
    return text;
}

std::string HeaderText(const PackageHeader& header)
{
    return Format("package version %d of %04d-%02d-%02d", header.version, header.year, header.month, header.day);
}

std::string PlanText(const PackagePlan& plan)
{
    // One header line, then two lines per step: the step number (from 1), port, name and token,
    // then the images, and an indented reason below.
    std::string text = Format("%s: %s, for %s (%s), %zu processor%s in this order:", FileNameOf(plan.file).c_str(),
                              HeaderText(plan.header).c_str(), plan.header.antenna.c_str(),
                              std::string(catalogue::kFamilies[plan.antennaType].label).c_str(), plan.steps.size(),
                              plan.steps.size() == 1 ? "" : "s");
    for (size_t i = 0; i < plan.steps.size(); ++i) {
        const PlanStep& s = plan.steps[i];
        text += Format("\n%zu. %s Port  %s (%s)  %s\n   %s", i + 1, PortWord(s.port).c_str(), s.name.c_str(),
                       s.token.c_str(), ImagesText(s).c_str(), s.reason.c_str());
    }
    return text;
}

} // namespace plan
