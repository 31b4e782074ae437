// The tutorials of the help view: each a closed disclosure with its steps,
// some steps with a screenshot whose marks point at the control to use.

import { Button, LazyDisclosure } from "../../components/Forms";
import { useMediaQuery } from "../../components/hooks";
import { currentLanguage, t } from "../../i18n";
import { shellActionHandler } from "../../shell/context";
import { shortcutAria, shortcutLabel } from "../../shortcuts/shortcuts";
import { TUTORIALS, arrowSide, shotsFor, type ShownShot } from "./tutorials";
import "./help.css";

const percent = (fraction: number) => `${Math.round(fraction * 1_000_000) / 10_000}%`;

export function ShotFrame({ shown }: { shown: ShownShot }) {
  const { shot } = shown;
  const last = shot.marks.length - 1;
  return (
    <div className={`help-shot help-shot-${shown.device}`} data-device={shown.device} style={{ aspectRatio: `${shot.width} / ${shot.height}`, maxWidth: shot.width }}>
      {(["light", "dark"] as const).map((theme) => (
        <img key={theme} className={`help-shot-${theme}`} src={shown[theme]} width={shot.width} height={shot.height} alt=""
             loading="lazy" decoding="async" />
      ))}
      {shot.marks.map((mark, index) => {
        const [x, y, w, h] = mark;
        return (
          <span key={index} className="help-mark" data-testid="guide-mark"
                style={{ left: percent(x), top: percent(y), width: percent(w), height: percent(h) }}>
            {shot.marks.length > 1 ? <span className="help-mark-number">{index + 1}</span> : null}
            {index === last ? (
              <svg className={`help-arrow help-arrow-${arrowSide(mark, shot.width, shot.height)}`} width="48" height="24" viewBox="0 0 48 24"
                   aria-hidden="true">
                <path d="M2 12h38M30 3l10 9-10 9" />
              </svg>
            ) : null}
          </span>
        );
      })}
    </div>
  );
}

export function Tutorials() {
  const language = currentLanguage();
  // Without a way to ask, the device is taken to have a fine pointer.
  const fine = useMediaQuery("(any-pointer: fine)") || typeof window.matchMedia !== "function";
  return (
    <section className="tutorials" aria-labelledby="tutorials-title">
      <header className="tutorials-head">
        <div>
          <h2 id="tutorials-title">{t("support.tutorialsTitle")}</h2>
          <p>{t("support.tutorialsHint")}</p>
        </div>
        {fine ? (
          <Button title={shortcutLabel("shortcuts")} aria-keyshortcuts={shortcutAria("shortcuts")} data-shortcut="shortcuts"
                  onClick={() => shellActionHandler("shortcuts")?.()}>{t("common.shortcuts.title")}</Button>
        ) : null}
      </header>
      {TUTORIALS.map((tutorial) => (
        <LazyDisclosure key={tutorial.id} className="tutorial" summary={(
          <span className="tutorial-summary">
            <strong>{t(`support.tutorial.${tutorial.id}.title`)}</strong>
            <small>{t(`support.tutorial.${tutorial.id}.summary`)}</small>
          </span>
        )}>
          {() => (
            <ol className="tutorial-steps">
              {tutorial.steps.map((step) => {
                const shot = tutorial.shots[step];
                return (
                  <li key={step}>
                    <p>{t(`support.tutorial.${tutorial.id}.step${step}`)}</p>
                    {shot ? (
                      <figure className="help-figure">
                        {shotsFor(shot, language).map((shown) => <ShotFrame key={shown.device} shown={shown} />)}
                      </figure>
                    ) : null}
                  </li>
                );
              })}
            </ol>
          )}
        </LazyDisclosure>
      ))}
    </section>
  );
}
