# The base story: the string tables of each shipped language (each language pack holds its own
# "Strings/Main").
Story
{
    StoryName = "Hallowrun";
    Languages =
    {
        kLANG_enUS = LanguageData { StringTables = [ "Strings/Main" ]; };
        kLANG_frFR = LanguageData { StringTables = [ "Strings/Main" ]; };
        kLANG_deDE = LanguageData { StringTables = [ "Strings/Main" ]; };
    };
}
