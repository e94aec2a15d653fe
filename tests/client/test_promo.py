"""publish-download-promo: the ready-made promotion task."""
import json
import re

import pytest

SITE = "https://www.morvex.cn"
DOWNLOAD = "https://www.morvex.cn/download/windows"
TITLE_END = "推广墨芮桌面端下载"


def publish(morvex, agent, *args):
    agent.answer(200, b'{"id": "T1"}')
    result = morvex("publish-download-promo", *args)
    assert (result.code, result.out) == (0, '{\n  "id": "T1"\n}\n'), result.err
    sent = agent.last
    assert (sent.method, sent.path) == ("POST", "/api/tasks")
    body = json.loads(sent.body.decode("utf-8"))
    assert list(body) == ["title", "content", "acceptance", "amount", "currency"]
    return body


def check_structure(body, city, place, site, download):
    content = body["content"].split("\n")
    acceptance = body["acceptance"].split("\n")
    assert len(content) == 15 and len(acceptance) == 11
    assert [content[i] for i in (0, 2, 3, 9, 10)] == ["任务目标：", "", "执行要求：", "", "交付要求："]
    assert [acceptance[i] for i in (0, 5, 6)] == ["合格：", "", "不合格："]
    assert content[1].startswith(city + place) and "「墨芮帮办」" in content[1]
    for number, line in enumerate(content[4:9], 1):
        assert line.startswith("%d. " % number)
    for line in content[11:15]:
        assert line.startswith("- ")
    for number, line in enumerate(acceptance[1:5], 1):
        assert line.startswith("%d. " % number)
    for number, line in enumerate(acceptance[7:11], 1):
        assert line.startswith("%d. " % number)
    assert content[5].endswith("：" + site)
    assert content[6].endswith("：" + download)
    assert " " + site + " " in acceptance[2]
    assert acceptance[2].endswith(" " + download + "。")
    assert "“" in acceptance[7] and "”" in acceptance[7]
    assert body["title"] == city + place + TITLE_END
    if city and place:
        assert body["content"].count(city + place) == 1
    for text in (body["content"], body["acceptance"]):
        assert not text.endswith("\n") and "\r" not in text
        assert text.count(download) == 1


def test_defaults(morvex, agent):
    body = publish(morvex, agent)
    assert body["title"] == "青岛市区超市门口推广墨芮桌面端下载"
    assert (body["amount"], body["currency"]) == (500, "CNY")
    check_structure(body, "青岛市区", "超市门口", SITE, DOWNLOAD)
    assert "\u9752\u5c9b\u5e02\u533a\u8d85\u5e02\u95e8\u53e3" in body["content"].split("\n")[1]


# options -> city, place, site, download, amount
CASES = [
    (["--site", "https://example.test"], "青岛市区", "超市门口", "https://example.test", DOWNLOAD, 500),
    (["--download", "https://d.test/x"], "青岛市区", "超市门口", SITE, "https://d.test/x", 500),
    (["--city", "上海市", "--place", "地铁口", "--amount-yuan", "12.5"], "上海市", "地铁口", SITE,
     DOWNLOAD, 1250),
    (["--amount-yuan", "0"], "青岛市区", "超市门口", SITE, DOWNLOAD, 0),
    (["--city", "a\\nb{0}%s"], "a\\nb{0}%s", "超市门口", SITE, DOWNLOAD, 500),
    (["--city", "", "--place", ""], "", "", SITE, DOWNLOAD, 500),
    (["--amount", "1.005", "--si=S1", "--dow=D1"], "青岛市区", "超市门口", "S1", "D1", 100),
]


@pytest.mark.parametrize("args, city, place, site, download, amount", CASES,
                         ids=[" ".join(c[0]) for c in CASES])
def test_options(morvex, agent, args, city, place, site, download, amount):
    body = publish(morvex, agent, *args)
    check_structure(body, city, place, site, download)
    assert (body["amount"], body["currency"]) == (amount, "CNY")


def test_site_alone_leaves_download_address(morvex, agent):
    body = publish(morvex, agent, "--site", "https://other.test")
    text = body["content"] + "\n" + body["acceptance"]
    assert text.count("https://other.test") == 2
    assert text.count(DOWNLOAD) == 2
    assert len(re.findall(re.escape(SITE) + r"(?!/download)", text)) == 0
