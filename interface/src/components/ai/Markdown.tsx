// An assistant message as Markdown with the GitHub extensions; code blocks carry their language and a copy
// button.

import { memo, useState, type ReactNode } from "react";
import ReactMarkdown, { type Components } from "react-markdown";
import remarkGfm from "remark-gfm";

const COPIED_MS = 1500;

function textOf(node: ReactNode): string {
  if (typeof node === "string" || typeof node === "number") return String(node);
  if (Array.isArray(node)) return node.map(textOf).join("");
  if (node && typeof node === "object" && "props" in node) return textOf((node as { props: { children?: ReactNode } }).props.children);
  return "";
}

function CodeBlock({ language, code }: { language: string; code: string }) {
  const [copied, setCopied] = useState(false);
  const copy = () => {
    void navigator.clipboard?.writeText(code).then(() => {
      setCopied(true);
      setTimeout(() => setCopied(false), COPIED_MS);
    }).catch(() => {});
  };
  return (
    <div className="ai-code-block">
      <div className="ai-code-block__bar">
        <span className="ai-code-block__lang">{language || "text"}</span>
        <button type="button" className="ai-code-block__copy" title="Copy code" aria-label="Copy code" onClick={copy}>
          {copied ? "✓" : <i className="codicon codicon-copy" aria-hidden="true" />}
        </button>
      </div>
      <pre><code>{code}</code></pre>
    </div>
  );
}

const components: Components = {
  code({ className, children }) {
    const code = textOf(children).replace(/\n$/, "");
    const language = /language-([\w+-]+)/.exec(className ?? "")?.[1] ?? "";
    if (!className && !code.includes("\n")) return <code className="ai-inline-code">{children}</code>;
    return <CodeBlock language={language} code={code} />;
  },
  pre({ children }) {
    return <>{children}</>;
  },
  a({ href, children }) {
    return <a href={href} target="_blank" rel="noreferrer noopener">{children}</a>;
  },
};

export const Markdown = memo(function Markdown({ text }: { text: string }) {
  return (
    <div className="ai-markdown">
      <ReactMarkdown remarkPlugins={[remarkGfm]} components={components}>{text}</ReactMarkdown>
    </div>
  );
});
