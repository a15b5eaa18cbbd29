#pragma once
// The addresses the settings open: the support mail, the product's and the maker's pages,
// the rating and store pages, and the maker's social accounts (each as a link for the
// service's own application and as a web page). Tests point them at local addresses; the
// help screen's "Watch more videos" opens the video channel from here too.

#include <QString>

struct SettingsLinks {
    QString supportAddress = "support@kestrova.com";
    QString makerSite = "https://www.kestrova.com";
    // Pages on the maker's site.
    QString aboutPath = "/apps/lumetta";
    QString ratingPath = "/apps/lumetta/rate";
    QString otherAppsPath = "/apps";
    QString instagramApp = "instagram://user?username=kestrova";
    QString instagramWeb = "https://www.instagram.com/kestrova";
    QString facebookApp = "fb://profile/1482209461993375";
    QString facebookWeb = "https://www.facebook.com/kestrova";
    QString twitterApp = "twitter://user?screen_name=kestrova";
    QString twitterWeb = "https://twitter.com/kestrova";
    QString vimeoChannel = "https://vimeo.com/kestrova";

    QString aboutPage() const { return makerSite + aboutPath; }
    QString ratingPage() const { return makerSite + ratingPath; }
    QString otherAppsPage() const { return makerSite + otherAppsPath; }

    static SettingsLinks& current();
};
