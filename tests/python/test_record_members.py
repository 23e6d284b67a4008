"""The record classes' members come from the library's member tables; the
short keyword a writer takes beside each member's name is the package's
own. Every member must have exactly one keyword that no other member of its
record answers to, or a writer's argument would set the wrong member."""

import orvane

#: The keywords writers have always taken, in member order: a member the
#: library renames must not change them unnoticed.
KEYWORDS = {
    "ManR": ("word", "block1", "block2", "block3", "block4", "short1", "short2", "short3", "block5"),
    "InstallationR": ("word1", "block1", "block2", "block3", "block4", "block5", "short1", "word2", "word3",
                      "short2", "block6"),
    "Power_EventsR": ("word", "byte"),
    "Power_SummaryR": ("word1", "word2", "word3", "word4"),
    "Temperature_HistoryR": ("word", "instance", "byte1", "byte2", "byte3", "block"),
    "Soft_ErrorsR": ("word", "byte1", "byte2", "block"),
    "ECO_CurrentR": ("word", "block", "short1", "short2"),
}


def test_every_member_answers_to_one_keyword_of_its_own():
    assert set(orvane.RECORD_CLASSES) == set(KEYWORDS)
    for record, cls in orvane.RECORD_CLASSES.items():
        names = [m.name for m in cls.MEMBERS]
        keywords = [m.keyword for m in cls.MEMBERS]
        assert len(set(names)) == len(names), record
        assert all(keywords) and len(set(keywords)) == len(keywords), (record, keywords)
        for member in cls.MEMBERS:
            assert member.keyword == member.name or member.keyword not in names, (record, member)


def test_writers_keep_their_keywords():
    for record, cls in orvane.RECORD_CLASSES.items():
        assert tuple(m.keyword for m in cls.MEMBERS) == KEYWORDS[record], record
