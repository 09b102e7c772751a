# The base story: the string tables of each shipped language (each language pack holds its own
# "Strings/Main"); English is voiced from the sound project "Demo".
Story
{
    StoryName = "Hallowrun";
    Languages =
    {
        kLANG_enUS = LanguageData { StringTables = [ "Strings/Main" ]; AudioProjects = [ "Demo" ]; };
        kLANG_frFR = LanguageData { StringTables = [ "Strings/Main" ]; };
        kLANG_deDE = LanguageData { StringTables = [ "Strings/Main" ]; };
    };
}
