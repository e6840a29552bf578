// hlsl_compile.cpp - see hlsl_compile.h. glslang parses the HLSL text, links it
// and emits SPIR-V for Vulkan 1.0; FixUpSpirv then puts the module into the
// binding contract of gpu.h.
#include "platform/hlsl_compile.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/SPIRV/GlslangToSpv.h>
#include <spirv-tools/libspirv.hpp>

#include "platform/gpu_spirv_fixup.h"

namespace {

// glslang keeps process-wide tables; they are built once and live until exit.
void InitialiseGlslangOnce() {
    static std::once_flag once;
    std::call_once(once, [] { glslang::InitializeProcess(); });
}

// The compiler logs end in newlines and may be empty; join them with one newline.
void AppendLog(std::string& messages, const char* log) {
    if (log == nullptr || log[0] == '\0') return;
    if (!messages.empty() && messages.back() != '\n') messages += '\n';
    messages += log;
}

// The parser says where it stopped on a line of its own ("x.hlsl(10): error at
// column 88, HLSL parsing failed."), after the error lines that give only the
// line number. The first error of that line gets the column too, so the one
// line a reader is shown says where: "ERROR: x.hlsl:10:88: 'oops' : ...".
void AddErrorColumn(std::string& messages, const std::string& name) {
    const std::string marker = "): error at column ";
    const size_t at = messages.find(marker);
    if (at == std::string::npos) return;
    const size_t open = messages.rfind('(', at);
    if (open == std::string::npos) return;
    const std::string line = messages.substr(open + 1, at - open - 1);
    const long column = std::strtol(messages.c_str() + at + marker.size(), nullptr, 10);
    if (line.empty() || column <= 0) return;
    const std::string place = "ERROR: " + name + ":" + line + ":";
    const size_t error = messages.find(place);
    if (error == std::string::npos) return;
    messages.insert(error + place.size(), std::to_string(column) + ":");
}

// The driver is given only modules the validator passes: some crash on an
// invalid one rather than refuse it.
bool ValidateForVulkan(const std::vector<uint32_t>& spirv, std::string& why) {
    spvtools::SpirvTools tools(SPV_ENV_VULKAN_1_0);
    tools.SetMessageConsumer([&why](spv_message_level_t, const char*, const spv_position_t&,
                                    const char* message) {
        if (why.empty()) why = message;
    });
    if (tools.Validate(spirv)) return true;
    // The validator's text runs over lines and ends with the offending instruction.
    for (char& c : why)
        if (c == '\n') c = ' ';
    if (why.empty()) why = "the SPIR-V validator refused the module";
    return false;
}

}  // namespace

bool HlslCompile(const char* source, size_t length, const char* entry, const char* profile,
                  bool debugInfo, std::vector<uint32_t>& spirv, std::string& messages, const char* sourceName) {
    spirv.clear();
    messages.clear();
    if (source == nullptr || entry == nullptr || entry[0] == '\0') {
        messages = "no shader source or no entry point given";
        return false;
    }
    if (profile == nullptr || std::strcmp(profile, "cs_5_0") != 0) {
        messages = std::string("unsupported profile '") + (profile ? profile : "(none)") +
                   "': only cs_5_0 is supported";
        return false;
    }
    InitialiseGlslangOnce();

    // A length that counts the terminating zero makes the scanner see a stray
    // token: the text ends at its first zero byte.
    const size_t textBytes = strnlen(source, length);
    if (textBytes > static_cast<size_t>(INT_MAX)) {
        messages = "shader source longer than 2 GiB";
        return false;
    }
    const int textLength = static_cast<int>(textBytes);

    glslang::TShader shader(EShLangCompute);
    const char* strings[] = {source};
    const int lengths[] = {textLength};
    const char* names[] = {sourceName != nullptr ? sourceName : "memory"};
    shader.setStringsWithLengthsAndNames(strings, lengths, names, 1);
    shader.setEntryPoint(entry);
    shader.setSourceEntryPoint(entry);
    shader.setEnvInput(glslang::EShSourceHlsl, EShLangCompute, glslang::EShClientVulkan, 100);
    shader.setEnvClient(glslang::EShClientVulkan, glslang::EShTargetVulkan_1_0);
    shader.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_0);
    // Every resource gets binding decorations; FixUpSpirv sets their values.
    shader.setAutoMapBindings(true);

    auto rules = static_cast<EShMessages>(EShMsgSpvRules | EShMsgVulkanRules | EShMsgReadHlsl |
                                          EShMsgHlslOffsets |
                                          (debugInfo ? EShMsgDebugInfo : EShMsgDefault));

    const bool parsed = shader.parse(GetDefaultResources(), 100, false, rules);
    AppendLog(messages, shader.getInfoLog());
    AppendLog(messages, shader.getInfoDebugLog());
    if (!parsed) {
        AddErrorColumn(messages, names[0]);
        return false;
    }

    glslang::TProgram program;
    program.addShader(&shader);
    const bool linked = program.link(rules) && program.mapIO();
    AppendLog(messages, program.getInfoLog());
    AppendLog(messages, program.getInfoDebugLog());
    if (!linked) {
        // glslang's own text does not say which name it looked for.
        if (messages.find("Entry point not found") != std::string::npos)
            AppendLog(messages, (std::string("ERROR: no entry point named '") + entry + "'").c_str());
        return false;
    }

    // Debug info is the plain kind (source text, OpLine). TShader::setDebugInfo
    // would switch on the non-semantic shader debug info as well, whose builder
    // crashes on nested scopes in glslang 12.
    glslang::SpvOptions options;
    options.generateDebugInfo = debugInfo;
    options.disableOptimizer = true;
    options.validate = false;
    spv::SpvBuildLogger logger;
    glslang::GlslangToSpv(*program.getIntermediate(EShLangCompute), spirv, &logger, &options);
    AppendLog(messages, logger.getAllMessages().c_str());

    std::string why;
    if (spirv.empty()) why = "no SPIR-V produced";
    if (why.empty() && FixUpSpirv(spirv, why)) {
        if (ValidateForVulkan(spirv, why)) return true;
        why = "the compiled code is not valid for Vulkan: " + why;
    }
    AppendLog(messages, ("ERROR: " + std::string(names[0]) + ": " + entry + ": " + why).c_str());
    spirv.clear();
    return false;
}
