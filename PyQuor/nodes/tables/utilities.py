# The GenICam utility functions: the CLProtocol folder, logging configuration
# and cache folder with their environment fallbacks, environment variables,
# URL coding, tokenizing, listing files, the module of a function, and the
# SDK's bad-allocation error. Paths refuse an embedded NUL.

NS = "Quorvane::GenICam::"
GCS = NS + "gcstring"


def string(name):
    return P(name, GCS + " const &")


def utility(name, *sigs, decl, text):
    fn(name, *sigs, proto_prefix=NS, sdk_doc=sdk_after_gap(decl, text))


def call(name):
    return NS + name + "({args})"


block("GenICam utilities")
for what, variable, word in (("CLProtocolFolder", "GENICAM_CLPROTOCOL", "CLProtocol folder"),
                             ("LogConfig", "GENICAM_LOG_CONFIG_Vx_y", "logging configuration file"),
                             ("CacheFolder", "GENICAM_CACHE_Vx_y", "cache folder")):
    utility(f"SetGenICam{what}", Sig([path("path")], call=call(f"SetGenICam{what}")),
            decl=f"void Quorvane::GenICam::SetGenICam{what}(const gcstring &path)",
            text=f"Stores the path of the GenICam {word} for the process; an empty path forgets it.")
    utility(f"GetGenICam{what}", Sig([], ret="gcstring", call=f"{NS}GetGenICam{what}()"),
            decl=f"gcstring Quorvane::GenICam::GetGenICam{what}()",
            text=f"The stored path of the GenICam {word}, else the value of the environment variable {variable}; "
                 "throws when neither exists.")
utility("DoesEnvironmentVariableExist", Sig([string("VariableName")], ret="bool",
                                            call=call("DoesEnvironmentVariableExist")),
        decl="bool Quorvane::GenICam::DoesEnvironmentVariableExist(const gcstring &VariableName)",
        text="True when the environment variable exists.")
utility("GetValueOfEnvironmentVariable",
        Sig([string("VariableName")], ret="gcstring", call=call("GetValueOfEnvironmentVariable")),
        Sig([string("VariableName"), P("VariableContent", GCS + " &")], ret="bool",
            call=call("GetValueOfEnvironmentVariable")),
        decl="gcstring Quorvane::GenICam::GetValueOfEnvironmentVariable(const gcstring &VariableName)",
        text="The value of the environment variable (throws when it does not exist); the two-argument form "
             "writes it into VariableContent and tells whether the variable exists.")
utility("ReplaceEnvironmentVariables",
        Sig([P("Buffer", GCS + " &"), P("ReplaceBlankBy20", "bool", default="False")],
            call=call("ReplaceEnvironmentVariables")),
        decl="void Quorvane::GenICam::ReplaceEnvironmentVariables(gcstring &Buffer, bool ReplaceBlankBy20 = false)",
        text="Replaces each $(NAME) in Buffer by the value of the environment variable NAME, then each blank by "
             "%20 when ReplaceBlankBy20 is true.")
utility("UrlEncode", Sig([string("Input")], ret="gcstring", call=call("UrlEncode")),
        decl="gcstring Quorvane::GenICam::UrlEncode(const gcstring &Input)",
        text="Turns backslashes into slashes and writes the bytes that are unsafe in a URL as %XX.")
utility("UrlDecode", Sig([string("Input")], ret="gcstring", call=call("UrlDecode")),
        decl="gcstring Quorvane::GenICam::UrlDecode(const gcstring &Input)",
        text="Turns each %XX of a URL back into its byte.")
# The SDK's list parameter sits between the arguments: hidden, returned as a list.
utility("Tokenize",
        Sig([string("str"), P("delimiters", GCS + " const &", default=BARE)], ret=STRING_LIST,
            call=f"{NS}Tokenize({{a0}}, {{list}}{{rest}})",
            proto=[f"{NS}Tokenize({GCS} const &,{GCS}_vector &,{GCS} const &)", f"{NS}Tokenize({GCS} const &,{GCS}_vector &)"]),
        decl="size_t Quorvane::GenICam::Tokenize(const gcstring &str, gcstring_vector &tokens, "
             "const gcstring &delimiters = \" \")",
        text="Splits str at every character of delimiters (a blank by default) into its non-empty tokens.")
utility("GetFiles",
        Sig([path("FileTemplate"), P("DirectoriesOnly", "bool", default="False")], ret=STRING_LIST,
            call=f"{NS}GetFiles({{a0}}, {{list}}{{rest}})",
            proto=[f"{NS}GetFiles({GCS} const &,{GCS}_vector &,bool const)", f"{NS}GetFiles({GCS} const &,{GCS}_vector &)"]),
        decl="void Quorvane::GenICam::GetFiles(const gcstring &FileTemplate, gcstring_vector &FileNames, "
             "const bool DirectoriesOnly = false)",
        text="The names of the files (or only the folders) of a folder that match the template's last part, "
             "with * and ? as wildcards.")
utility("GetModulePathFromFunction", Sig([P("pFunction", "void *")], ret="gcstring",
                                         call=call("GetModulePathFromFunction")),
        decl="gcstring Quorvane::GenICam::GetModulePathFromFunction(void *pFunction)",
        text="The path of the loaded module that holds the address; empty when none does.")
utility("ThrowBadAlloc", Sig([], call=f"{NS}ThrowBadAlloc()"),
        decl="void Quorvane::GenICam::ThrowBadAlloc()", text="Throws the SDK's bad-allocation error.")
