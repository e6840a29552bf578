// hlsl_compile.cpp - see hlsl_compile.h. glslang parses the HLSL text, links it
// and emits SPIR-V for Vulkan 1.0; FixUpSpirv then puts the module into the
// binding contract of gpu.h.
#include "platform/hlsl_compile.h"

#include <climits>
#include <cstring>
#include <mutex>

#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/SPIRV/GlslangToSpv.h>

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
    if (!parsed) return false;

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

    std::string fixupError;
    if (spirv.empty() || !FixUpSpirv(spirv, fixupError)) {
        AppendLog(messages,
                   ("ERROR: " + (fixupError.empty() ? std::string("no SPIR-V produced") : fixupError))
                       .c_str());
        spirv.clear();
        return false;
    }
    return true;
}
