/*
 * Checks how stored texts about the account owner turn into display texts that use the owner's
 * name. The early tests take single steps: replacing the owner wording, dropping sealed or blank
 * text, reducing relation words and raising the first letter. The later ones combine those steps
 * into phrases and then into fallback chains for facts and beliefs, where an unreadable source
 * hands over to the next one. The last two tests derive the name itself, first from made-up full
 * names and login names, then from a user record.
 */
#include "graph/OwnerVoice.h"

#include "platform/core/UserRecord.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <pwd.h>

namespace orvane {
namespace {

// Passed in as the owner's name, so the expected texts do not depend on the account that runs the
// tests.
const QString kAlex = QStringLiteral("Alex");
// Typed as an optional so that table rows and calls can name an absent field. It differs from
// QString(), which converts to a present but empty text.
const std::optional<QString> kNone;

TEST(OwnerVoice, VoicingNamesTheOwnerAndLeavesOtherOwnersAlone)
{
    struct Case {
        QString text;
        QString voiced;
    };
    // A bare "owner" becomes the name only where it opens the text, while "the owner" and "the
    // account owner" are replaced further in as well. A following "of" points to some other owner,
    // so "the owner of the flat" stays as it is. Letter case and the kind or number of blanks
    // between the words do not matter: "THE  ACCOUNT\nOWNER" is one match. A possessive ending
    // keeps the apostrophe it had, straight or curly.
    const Case cases[] = {
        {QStringLiteral("The account owner prefers aisle seats"), QStringLiteral("Alex prefers aisle seats")},
        {QStringLiteral("Owner's sister visits monthly"), QStringLiteral("Alex's sister visits monthly")},
        {QStringLiteral("THE  ACCOUNT\nOWNER is late"), QStringLiteral("Alex is late")},
        {QStringLiteral("The account owner’s wife"), QStringLiteral("Alex’s wife")},
        {QStringLiteral("Ask the owner, then the account owner"), QStringLiteral("Ask Alex, then Alex")},
        {QStringLiteral("account owner, owner of the car"), QStringLiteral("Alex, owner of the car")},
        {QStringLiteral("the owner of the flat"), QStringLiteral("the owner of the flat")},
        {QStringLiteral("Owner of record"), QStringLiteral("Owner of record")},
        {QStringLiteral("the owners' club"), QStringLiteral("the owners' club")},
        {QStringLiteral("homeowner"), QStringLiteral("homeowner")},
        {QStringLiteral("the co-owner"), QStringLiteral("the co-owner")},
        // Only the opening of the whole text counts as the start, and nothing is trimmed.
        {QStringLiteral("  owner is away "), QStringLiteral("  owner is away ")},
        {QStringLiteral("Back soon.\nOwner is away"), QStringLiteral("Back soon.\nOwner is away")},
    };
    // The input goes into the failure message because all rows share one assertion line.
    for (const Case& c : cases)
        EXPECT_EQ(OwnerVoice::voiced(c.text, kAlex), c.voiced) << c.text.toStdString();

    // The name is inserted as written, never read as a replacement template.
    EXPECT_EQ(OwnerVoice::voiced(QStringLiteral("The owner's car"), QStringLiteral("$1 Jo")),
              QStringLiteral("$1 Jo's car"));
    // "\1" is how QString's regular expression replace refers to a captured group, so a name
    // holding it must come out unexpanded. Both matches are covered: the bare word at the start
    // and the one with "the" later on.
    EXPECT_EQ(OwnerVoice::voiced(QStringLiteral("owner and the owner"), QStringLiteral("A\\1")),
              QStringLiteral("A\\1 and A\\1"));
}

TEST(OwnerVoice, SealedEmptyAndAbsentTextsGiveNothing)
{
    // Sets nothing but the inference, so the result can depend on no other field of the belief.
    const auto withInference = [](std::optional<QString> inference) {
        CommerceBelief belief;
        belief.inference = std::move(inference);
        return OwnerVoice::inference(belief, kAlex);
    };
    // An absent text, a present but empty one and a sealed one must all end as "nothing". The bare
    // "kenc:" shows that the prefix alone marks a text as sealed, with or without content behind
    // it.
    for (const std::optional<QString>& text :
         {std::optional<QString>(), std::optional<QString>(QString()),
          std::optional<QString>(QStringLiteral("kenc:v1:abc")), std::optional<QString>(QStringLiteral("kenc:"))}) {
        EXPECT_EQ(OwnerVoice::rewrite(text, kAlex), std::nullopt);
        EXPECT_EQ(withInference(text), std::nullopt);
        EXPECT_EQ(OwnerVoice::cleaned(text), std::nullopt);
    }
    // The seal is tested on the text as given, before any trimming.
    EXPECT_EQ(OwnerVoice::rewrite(QStringLiteral("  kenc:abc"), kAlex), QStringLiteral("  kenc:abc"));
    EXPECT_EQ(withInference(QStringLiteral(" kenc:abc")), QStringLiteral(" kenc:abc"));
    // The blank in front keeps the seal test from matching, and trimming then exposes the prefix.
    // The output therefore looks sealed itself, so cleaning a text twice is not the same as
    // cleaning it once.
    EXPECT_EQ(OwnerVoice::cleaned(QStringLiteral("\n kenc:abc ")), QStringLiteral("kenc:abc"));
    // Rewriting keeps the outer blanks. The match still succeeds after the leading space because
    // "the owner" need not open the text, unlike the bare word.
    EXPECT_EQ(OwnerVoice::rewrite(QStringLiteral(" The owner "), kAlex), QStringLiteral(" Alex "));
    EXPECT_EQ(withInference(QStringLiteral("Owner travels a lot")), QStringLiteral("Alex travels a lot"));
    // U+2028, the line separator, counts as a blank here. A text of blanks alone gives an absent
    // value and not an empty string, so callers need to test for one case only.
    EXPECT_EQ(OwnerVoice::cleaned(QStringLiteral(" \u2028\t")), std::nullopt);
    // The no-break space is trimmed too; a trim limited to ASCII blanks would leave it on the
    // name.
    EXPECT_EQ(OwnerVoice::cleaned(QStringLiteral(" Jane\u00A0")), QStringLiteral("Jane"));
}

TEST(OwnerVoice, CanonicalRelationsGroupSynonymsInAnyCaseAndForm)
{
    EXPECT_EQ(OwnerVoice::canonicalRelation(QStringLiteral("Mum")), QStringLiteral("mother"));
    EXPECT_EQ(OwnerVoice::canonicalRelation(QStringLiteral("GF")), QStringLiteral("girlfriend"));
    EXPECT_EQ(OwnerVoice::canonicalRelation(QStringLiteral("Granny")), QStringLiteral("grandmother"));
    // The accented and the feminine spelling share one canonical word, so a subject and a value
    // written differently can still be recognised as the same relation.
    EXPECT_EQ(OwnerVoice::canonicalRelation(QStringLiteral("FIANCÉE")), QStringLiteral("fiance"));
    // Here the accent is a separate combining mark after the "e". It has to give the same result
    // as the single composed letter.
    EXPECT_EQ(OwnerVoice::canonicalRelation(QStringLiteral("fiance\u0301")), QStringLiteral("fiance"));
    // A word that needs no synonym still comes back in lower case, which makes canonical forms
    // directly comparable.
    EXPECT_EQ(OwnerVoice::canonicalRelation(QStringLiteral("Wife")), QStringLiteral("wife"));
    // The whole text is looked up, not the words inside it: "mum" alone would become "mother", but
    // "step mum" must stay a different relation.
    EXPECT_EQ(OwnerVoice::canonicalRelation(QStringLiteral("step mum")), QStringLiteral("step mum"));
}

TEST(OwnerVoice, CapitalizingFirstKeepsWordsThatCarryTheirOwnCapitals)
{
    struct Case {
        QString text;
        QString shown;
    };
    // A capital anywhere in the first word leaves the text alone, so "iPhone" is not turned into
    // "IPhone". Capitals in later words do not count, as "aisle Seats" shows, and a no-break space
    // ends the first word just as a plain one does. Raising a letter can change the length: "ß"
    // becomes "SS". A combining accent stays behind its raised letter, and an empty text must pass
    // through although it has no first letter.
    const Case cases[] = {
        {QStringLiteral("iPhone case"), QStringLiteral("iPhone case")},
        {QStringLiteral("McKenzie"), QStringLiteral("McKenzie")},
        {QStringLiteral("DJ sets"), QStringLiteral("DJ sets")},
        {QStringLiteral("aisle Seats"), QStringLiteral("Aisle Seats")},
        {QStringLiteral("vegetarian"), QStringLiteral("Vegetarian")},
        {QStringLiteral("ßtraße"), QStringLiteral("SStraße")},
        {QStringLiteral("e\u0301cole"), QStringLiteral("E\u0301cole")},
        {QStringLiteral("\u00E9lan"), QStringLiteral("\u00C9lan")},
        {QStringLiteral("x\u00A0Y"), QStringLiteral("X\u00A0Y")},
        {QString(), QString()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OwnerVoice::capitalizingFirst(c.text), c.shown) << c.text.toStdString();
}

TEST(OwnerVoice, PhrasesFromKindSubjectValueAndPolarity)
{
    // Named once because the exact lower-case spelling matters: it selects the special household
    // wording.
    const QString household = QStringLiteral("household");
    struct Case {
        // Names the row in the failure message, as the optional inputs alone would say little.
        const char* why;
        // Compared with its case: "Household" with the subject "Jane" gives plain "Jane" and not
        // "Lives with Jane".
        std::optional<QString> kind;
        // Under the household kind, the owner's own household, or just the owner, shortens to
        // "Household"; a subject naming someone's household stands on its own; another subject is
        // taken as the person lived with. Elsewhere the subject leads the phrase. "gf" and "BF"
        // are spelled out, but "fiancée" keeps its spelling although its canonical form is
        // "fiance", so the canonical word serves for comparing and not for display.
        std::optional<QString> subject;
        // Follows the subject after a dash unless it merely repeats it. An opening such as "the
        // account owner's mom: " is cut when its relation has the same canonical form as the
        // subject: under "mother" that leaves "Ann" and gives "Mother — Ann". Under "sister", the
        // text "the owner's brother, Tom" names another relation, so it stays whole and is only
        // voiced. If nothing follows the separator, the subject stands alone.
        std::optional<QString> value;
        // Where the negation goes depends on the parts present. With a subject and a value it
        // belongs to the value, as in "Girlfriend — not Jane"; with one part it leads, as in "Not
        // iPad", and that part is then not capitalised.
        bool negative;
        // Absent when neither subject nor value is readable. A kind or a negative polarity alone
        // makes no phrase, which is what lets factText and statement move on to their last resort.
        std::optional<QString> shown;
    };
    const Case cases[] = {
        {"owner's household", household, QStringLiteral("the account owner's household"), kNone, false,
         QStringLiteral("Household")},
        {"owner's household, negative", household, QStringLiteral("the account owner's household"), kNone, true,
         QStringLiteral("Not a Alex's household")},
        {"bare owner", household, QStringLiteral(" Owner "), kNone, false, QStringLiteral("Household")},
        {"someone's household", household, QStringLiteral("my sister's Household"), kNone, false,
         QStringLiteral("My sister's Household")},
        {"lives with", household, QStringLiteral("Jane"), QStringLiteral("ignored"), false,
         QStringLiteral("Lives with Jane")},
        {"doesn't live with", household, QStringLiteral("Jane"), kNone, true, QStringLiteral("Doesn't live with Jane")},
        {"lives with, own case", household, QStringLiteral("the owner's partner"), kNone, false,
         QStringLiteral("Lives with Alex's partner")},
        {"household subject cleans to nothing", household, QStringLiteral("  "), QStringLiteral("shared flat"), false,
         QStringLiteral("Shared flat")},
        {"household is case-sensitive", QStringLiteral("Household"), QStringLiteral("Jane"), kNone, false,
         QStringLiteral("Jane")},
        {"gf", kNone, QStringLiteral("gf"), QStringLiteral("Jane"), false, QStringLiteral("Girlfriend — Jane")},
        {"gf, negative", kNone, QStringLiteral("gf"), QStringLiteral("Jane"), true,
         QStringLiteral("Girlfriend — not Jane")},
        {"BF", kNone, QStringLiteral("BF"), kNone, false, QStringLiteral("Boyfriend")},
        {"gf repeated as girlfriend", kNone, QStringLiteral("gf"), QStringLiteral("Girlfriend"), false,
         QStringLiteral("Girlfriend")},
        {"wife — Jane", kNone, QStringLiteral("wife"), QStringLiteral("the account owner's wife — Jane"), false,
         QStringLiteral("Wife — Jane")},
        {"wife - Jane", kNone, QStringLiteral("wife"), QStringLiteral("Owner’s wife - Jane"), false,
         QStringLiteral("Wife — Jane")},
        {"wife alone", kNone, QStringLiteral("wife"), QStringLiteral("the account owner's wife"), false,
         QStringLiteral("Wife")},
        {"wife and an empty rest", kNone, QStringLiteral("wife"), QStringLiteral("the owner's wife;  "), false,
         QStringLiteral("Wife")},
        {"value repeats the subject", kNone, QStringLiteral("wife"), QStringLiteral("Wife"), false,
         QStringLiteral("Wife")},
        {"mom is a mother", kNone, QStringLiteral("mother"), QStringLiteral("the account owner's mom: Ann"), false,
         QStringLiteral("Mother — Ann")},
        {"decomposed fiancée", kNone, QStringLiteral("fiance\u0301e"), QStringLiteral("Owner's fiancée, Sam"), false,
         QStringLiteral("Fiance\u0301e — Sam")},
        {"another relation is voiced whole", kNone, QStringLiteral("sister"),
         QStringLiteral("the owner's brother, Tom"), false, QStringLiteral("Sister — Alex's brother, Tom")},
        {"iPad", kNone, QStringLiteral("iPad"), kNone, false, QStringLiteral("iPad")},
        {"iPad, negative", kNone, QStringLiteral("iPad"), kNone, true, QStringLiteral("Not iPad")},
        {"value alone", kNone, kNone, QStringLiteral(" vegetarian\n"), false, QStringLiteral("Vegetarian")},
        {"value alone, negative", kNone, QStringLiteral("kenc:x"), QStringLiteral("vegetarian"), true,
         QStringLiteral("Not vegetarian")},
        {"subject voiced", kNone, QStringLiteral("the owner's sister"), QStringLiteral("Ann"), false,
         QStringLiteral("Alex's sister — Ann")},
        {"nothing readable", kNone, QStringLiteral("kenc:x"), QStringLiteral(" "), false, std::nullopt},
        {"nothing at all", household, kNone, kNone, true, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OwnerVoice::phrase(c.kind, c.subject, c.value, c.negative, kAlex), c.shown) << c.why;
}

TEST(OwnerVoice, FactTextFallsFromParaphraseToPhraseToKey)
{
    // The default kind is one without special wording, so a case that is not about households gets
    // the plain phrase rules.
    const auto fact = [](std::optional<QString> paraphrase, std::optional<QString> subject,
                         std::optional<QString> value, std::optional<QString> polarity = std::nullopt,
                         QString kind = QStringLiteral("preference")) {
        // The key is the same in each case, so a result of "diet.meat" shows that the last
        // fallback was reached. Designated initialisers must follow the order in which the struct
        // declares its members, or this does not compile.
        return CommerceFact{.fact_key = QStringLiteral("diet.meat"),
                            .kind = kind,
                            .subject = subject,
                            .value = value,
                            .paraphrase = paraphrase,
                            .polarity = polarity};
    };
    // A readable paraphrase wins over subject and polarity. The negative polarity is not applied
    // to it, since "eats no meat" already says so and would otherwise be negated twice.
    EXPECT_EQ(OwnerVoice::factText(fact(QStringLiteral("the owner eats no meat"), QStringLiteral("meat"), kNone,
                                        QStringLiteral("negative")),
                                   kAlex),
              QStringLiteral("Alex eats no meat"));
    // With the paraphrase sealed, the phrase is built from the subject, and now the polarity
    // counts: "meat" becomes "Not meat".
    EXPECT_EQ(OwnerVoice::factText(
                  fact(QStringLiteral("kenc:p"), QStringLiteral("meat"), kNone, QStringLiteral("negative")), kAlex),
              QStringLiteral("Not meat"));
    // An empty paraphrase is passed over just like a sealed one, and the fact's kind reaches the
    // phrase.
    EXPECT_EQ(OwnerVoice::factText(fact(QString(), QStringLiteral("Jane"), kNone, kNone, QStringLiteral("household")),
                                   kAlex),
              QStringLiteral("Lives with Jane"));
    // Neither a readable paraphrase nor a readable subject or value.
    EXPECT_EQ(OwnerVoice::factText(fact(QStringLiteral("kenc:p"), QStringLiteral("kenc:s"), QString()), kAlex),
              QStringLiteral("diet.meat"));
    // Blank fields clean to nothing, and the negative polarity must not leave a lone "Not". The
    // key is returned as it is, without capitalising.
    EXPECT_EQ(OwnerVoice::factText(fact(kNone, QStringLiteral(" "), QStringLiteral("\n"), QStringLiteral("negative")),
                                   kAlex),
              QStringLiteral("diet.meat"));
}

TEST(OwnerVoice, StatementFallsFromStatementToPhraseToDisplayText)
{
    const auto belief = [](std::optional<QString> statement, std::optional<QString> subject,
                           std::optional<QString> value, std::optional<QString> polarity = std::nullopt) {
        // The category plays no part until the last case below, where no other field gives a text.
        return CommerceBelief{.belief_key = QStringLiteral("b1"),
                              .category = QStringLiteral("body"),
                              .statement = statement,
                              .subject = subject,
                              .value = value,
                              .polarity = polarity};
    };
    // The statement is taken although a subject is present too; otherwise the result would be
    // "Girlfriend".
    EXPECT_EQ(OwnerVoice::statement(belief(QStringLiteral("Owner prefers tea"), QStringLiteral("gf"), kNone), kAlex),
              QStringLiteral("Alex prefers tea"));
    // The leading blank keeps the text from counting as sealed, so it is returned in full, blank
    // included.
    EXPECT_EQ(OwnerVoice::statement(belief(QStringLiteral(" kenc:s"), kNone, kNone), kAlex), QStringLiteral(" kenc:s"));
    EXPECT_EQ(OwnerVoice::statement(belief(QStringLiteral("kenc:s"), QStringLiteral("gf"), QStringLiteral("Jane"),
                                           QStringLiteral("negative")),
                                    kAlex),
              QStringLiteral("Girlfriend — not Jane"));
    // No phrase: the belief's own display text, which neither trims nor capitalises.
    EXPECT_EQ(OwnerVoice::statement(belief(QStringLiteral("kenc:s"), QStringLiteral(" "), QStringLiteral("kenc:v"),
                                           QStringLiteral("negative")),
                                    kAlex),
              QStringLiteral("not  "));
    // Here the value is empty and the subject sealed, so no text field is left to show and the
    // wording comes from the category "body".
    EXPECT_EQ(OwnerVoice::statement(belief(QStringLiteral("kenc:s"), QStringLiteral("kenc:t"), QString()), kAlex),
              QStringLiteral("A body & health fact"));
}

TEST(OwnerVoice, FirstNamePassesOverHonorificsAndInitials)
{
    struct Case {
        QString fullName;
        // Stands in when no word of the full name qualifies, and then gets a capital first letter.
        QString userName;
        QString first;
    };
    // Words are tried from the left and the first usable one is taken. Honorifics are skipped in
    // either case and with dots around them, and so are single letters and words without letters:
    // "— ..Mrs.. 3 Ann" passes over three words to reach "Ann". "É." written as two code points
    // still counts as one letter, while "Jo." has two letters and keeps its dot. "Dr. J." has no
    // usable word, so the user name "alex" gives "Alex". With both inputs empty the result is
    // empty.
    const Case cases[] = {
        {QStringLiteral("Dr. Jane Q. Doe"), QStringLiteral("jdoe"), QStringLiteral("Jane")},
        {QStringLiteral("J. Robert Smith"), QStringLiteral("rsmith"), QStringLiteral("Robert")},
        {QStringLiteral("MR SMITH"), QStringLiteral("smith"), QStringLiteral("SMITH")},
        {QStringLiteral("prof. ada lovelace"), QStringLiteral("ada"), QStringLiteral("Ada")},
        {QStringLiteral("— ..Mrs.. 3 Ann"), QStringLiteral("ann"), QStringLiteral("Ann")},
        {QStringLiteral("E\u0301. Zola"), QStringLiteral("ez"), QStringLiteral("Zola")},
        {QStringLiteral("Jo. Bloggs"), QStringLiteral("jb"), QStringLiteral("Jo.")},
        {QStringLiteral(" \t\u00A0"), QStringLiteral("alex"), QStringLiteral("Alex")},
        {QStringLiteral("Dr. J."), QStringLiteral("alex"), QStringLiteral("Alex")},
        {QString(), QStringLiteral("alex"), QStringLiteral("Alex")},
        {QString(), QString(), QString()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OwnerVoice::firstName(c.fullName, c.userName), c.first) << c.fullName.toStdString();
}

TEST(OwnerVoice, OwnerNameComesFromTheUserRecordsFullName)
{
    // Writable arrays, because the members of passwd are plain char pointers. The entry only
    // points at them, so they must live as long as it is used.
    char name[] = "jdoe";
    // The field holds several parts separated by commas; only the part before the first comma is
    // the full name.
    char gecos[] = "Jane Doe,Room 4,,";
    char home[] = "/home/jdoe";
    // The braces set the remaining members to zero or null, so no field holds a stray pointer.
    passwd entry{};
    entry.pw_name = name;
    entry.pw_gecos = gecos;
    entry.pw_dir = home;
    const UserRecord record = userRecord(entry);
    EXPECT_EQ(record, (UserRecord{QStringLiteral("jdoe"), QStringLiteral("Jane Doe"), QStringLiteral("/home/jdoe")}));
    EXPECT_EQ(OwnerVoice::firstName(record.fullName, record.loginName), QStringLiteral("Jane"));

    // A record may carry no such field at all. The full name is then empty and the login name
    // "jdoe" takes its place as "Jdoe".
    entry.pw_gecos = nullptr;
    EXPECT_EQ(OwnerVoice::firstName(userRecord(entry).fullName, userRecord(entry).loginName), QStringLiteral("Jdoe"));

    // The process's own name is worked out once from the live record.
    const std::optional<UserRecord> live = currentUserRecord();
    // An assertion that ends the test, since the next line dereferences the record.
    ASSERT_TRUE(live);
    // The real name differs between machines, so the expected value is derived from the live
    // record by the same function the tables above have checked.
    EXPECT_EQ(OwnerVoice::ownerName(), OwnerVoice::firstName(live->fullName, live->loginName));
}

} // namespace
} // namespace orvane
